// Pictures and a GL context for the cover tests: solid-colour PNG and JPEG files made at run time,
// and the process's hidden window whose context uploads the textures.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "render/GlContext.h"

namespace velm::test {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// The hidden 64 x 64 window of this process, its context current; null when no display answers.
GlContext* coverGlContext();

// A PNG file of one colour, and its bytes.
std::filesystem::path writeSolidPng(const std::filesystem::path& path, int width, int height, Rgb color);
std::vector<std::uint8_t> solidPng(int width, int height, Rgb color);
// A baseline JPEG of one colour, encoded by ffmpeg; empty path when that failed.
std::filesystem::path writeSolidJpeg(const std::filesystem::path& path, int width, int height, const std::string& color);

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path);

// Calls `step` until it returns true or `limit` has passed; true when it did.
bool waitFor(const std::function<bool()>& step, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace velm::test
