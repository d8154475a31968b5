// Where the program keeps its files: its own executable, the configuration and data folder (normal
// or portable) and the user's folders for screenshots, videos and recorded radio songs.
// Every function returns a usable path; folders are created when missing and creation errors are
// left for the writer to meet. Safe to call from any thread.
#pragma once

#include <filesystem>

namespace velm::paths {

// Absolute, canonical path of the running executable (the working folder joined with "Velmoria"
// when the system cannot tell).
std::filesystem::path executablePath();

// The folder that holds the executable.
std::filesystem::path executableDir();

// Whether "portable.txt" (of any kind) lies beside the executable; decided once per run.
bool isPortable();

// The configuration and data folder, created for the user alone when missing: "data" beside the
// executable when portable, else the user's settings folder + "Velmoria", else (no home) a private
// folder in the system's temporary folder.
std::filesystem::path configDir();

// Screenshots: <pictures>/Velmoria, or configDir() itself without any pictures folder.
std::filesystem::path picturesDir();

// Exported videos: <videos>/Velmoria, or configDir()/"Videos".
std::filesystem::path videosDir();

// Recorded radio songs: <music>/"Velmoria-Mitschnitte", or configDir()/"Mitschnitte".
std::filesystem::path recordingsDir();

// A path the user gave, as the program stores it: absolute against the working folder and
// normalised ("./a//b/../c" gives "<working folder>/a/c"), so that it names the same file when the
// program starts elsewhere and one file has one spelling. Links are not resolved. As given when
// the working folder is unknown.
std::filesystem::path absoluteNormal(const std::filesystem::path& path);

}  // namespace velm::paths
