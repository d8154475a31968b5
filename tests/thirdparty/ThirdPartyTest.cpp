// Proves that every third-party library links and answers: a broken install step shows up here first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <dbus/dbus.h>
#include <fmt/format.h>
#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <miniaudio.h>
#include <pulse/version.h>
#include <qrcodegen/qrcodegen.hpp>
#include <sodium.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <zstd.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

TEST(ThirdParty, VersionsAreTheOnesWeBuildFor) {
    // A search limited to position 0 is a prefix test: 1.92.3 gives 0, while 1.91 gives npos and
    // fails.
    EXPECT_EQ(std::string(IMGUI_VERSION).rfind("1.92", 0), 0u);
    EXPECT_EQ(MA_VERSION_MAJOR, 0);
    EXPECT_EQ(MA_VERSION_MINOR, 11);
    // Folds major and minor into one number so that they compare in order: 3.3 gives 303, 3.4
    // gives 304 and 4.0 gives 400.
    EXPECT_GE(GLFW_VERSION_MAJOR * 100 + GLFW_VERSION_MINOR, 303);
}

TEST(ThirdParty, ImGuiBuildsAFrameWithoutABackend) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(320, 200);
    // Announces texture support on behalf of the absent renderer; without the flag NewFrame
    // asserts, since no font atlas has been built beforehand.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    ImGui::NewFrame();
    ImGui::Text("Hallo");
    ImGui::Render();
    EXPECT_NE(ImGui::GetDrawData(), nullptr);
    ImGui::DestroyContext();
}

TEST(ThirdParty, MiniaudioEncodesAndDecodesWav) {
    std::vector<float> tone(4800);
    // A square wave with a period of 100 samples: 480 Hz at 48000 Hz, lasting 0.1 s.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i % 100) < 50 ? 0.5f : -0.5f;
    const std::string path = ::testing::TempDir() + "/velm_tp.wav";
    ma_encoder_config ec = ma_encoder_config_init(ma_encoding_format_wav, ma_format_f32, 1, 48000);
    ma_encoder enc;
    ASSERT_EQ(ma_encoder_init_file(path.c_str(), &ec, &enc), MA_SUCCESS);
    ma_uint64 written = 0;
    ASSERT_EQ(ma_encoder_write_pcm_frames(&enc, tone.data(), tone.size(), &written), MA_SUCCESS);
    // Closing the encoder completes the sizes in the WAV header, so it has to come before the
    // decoder opens the same path.
    ma_encoder_uninit(&enc);

    ma_decoder dec;
    // Without a config the decoder keeps the file's own sample rate, so nothing is resampled and
    // the length stays 4800 frames, one sample each in mono.
    ASSERT_EQ(ma_decoder_init_file(path.c_str(), nullptr, &dec), MA_SUCCESS);
    ma_uint64 frames = 0;
    ASSERT_EQ(ma_decoder_get_length_in_pcm_frames(&dec, &frames), MA_SUCCESS);
    EXPECT_EQ(frames, tone.size());
    ma_decoder_uninit(&dec);
}

TEST(ThirdParty, StbRoundTripsAPngAndRefusesOtherFormats) {
    const unsigned char pixels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    std::vector<unsigned char> png;
    // Captures nothing, so it converts to the plain function pointer stb expects; the vector
    // travels through the context pointer instead.
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<unsigned char>*>(context);
        out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    };
    ASSERT_NE(stbi_write_png_to_func(append, &png, 2, 2, 4, pixels, 2 * 4), 0);
    int w = 0, h = 0, n = 0;
    // The final 4 asks for RGBA output whatever the file holds, so the comparison below covers 2 x
    // 2 x 4 = 16 bytes.
    unsigned char* decoded = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(std::memcmp(decoded, pixels, sizeof pixels), 0);
    stbi_image_free(decoded);

    const unsigned char bmp[] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    EXPECT_EQ(stbi_load_from_memory(bmp, sizeof bmp, &w, &h, &n, 4), nullptr);
}

TEST(ThirdParty, CryptoCompressionAndQrCodes) {
    // 0 means initialised now, 1 already initialised, and only a negative result is a failure.
    ASSERT_GE(sodium_init(), 0);
    unsigned char hash[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(hash, reinterpret_cast<const unsigned char*>("abc"), 3);
    EXPECT_EQ(hash[0], 0xdd);  // SHA-512("abc") begins with ddaf35a1

    const char text[] = "velmoria velmoria velmoria velmoria";
    std::vector<char> packed(ZSTD_compressBound(sizeof text));
    size_t n = ZSTD_compress(packed.data(), packed.size(), text, sizeof text, 3);
    // Errors come back encoded in the size itself, so n is a usable length only after this check.
    ASSERT_FALSE(ZSTD_isError(n));
    char unpacked[sizeof text];
    // sizeof counts the terminating zero too: 35 characters and 1 make 36 bytes.
    EXPECT_EQ(ZSTD_decompress(unpacked, sizeof unpacked, packed.data(), n), sizeof text);

    auto qr = qrcodegen::QrCode::encodeText("http://127.0.0.1:8765/", qrcodegen::QrCode::Ecc::MEDIUM);
    // The smallest QR code has 21 modules per side.
    EXPECT_GE(qr.getSize(), 21);
    // 0.25 is exact in binary, so this is a true tie and goes to the even digit, not up to 0.3.
    EXPECT_EQ(fmt::format("{:.1f}", 0.25), "0.2");
}

TEST(ThirdParty, NetworkAudioAndMediaLibrariesAnswer) {
    EXPECT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    EXPECT_TRUE(info->features & CURL_VERSION_SSL);
    curl_global_cleanup();
    EXPECT_NE(pa_get_library_version(), nullptr);
    int major = 0, minor = 0, micro = 0;
    dbus_get_version(&major, &minor, &micro);
    EXPECT_EQ(major, 1);
    EXPECT_NE(avcodec_find_decoder(AV_CODEC_ID_AAC), nullptr);
    EXPECT_GT(avformat_version(), 0u);
    EXPECT_GT(swresample_version(), 0u);
    // Taking the address makes the linker resolve glad; calling it would need a current OpenGL
    // context.
    EXPECT_NE(reinterpret_cast<void*>(&gladLoadGL), nullptr);
}
