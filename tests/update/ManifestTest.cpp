// The manifest's parser, path and address rules, the hex reader, SHA-512 and the signature check
// (RFC 8032's vectors and a key made at test time).
#include <gtest/gtest.h>

#include <string>

#include "UpdateFixture.h"
#include "update/Manifest.h"
#include "support/TinyValues.h"
#include "update/Signature.h"

namespace velm::update {
namespace {

using test::bytesOf;

// SHA-512 gives 64 bytes, hence 128 hex digits, which the manifest wants in lower case. The parser
// has no file to compare with, so any text of this form will do.
const std::string kHash(128, 'a');

// A valid manifest with one file whose members can be replaced by raw JSON text.
std::string manifestWith(const std::string& fileMembers, const std::string& top = R"("schema": 1)") {
    // Both arguments are pasted in unescaped. fileMembers lands between the braces of the file
    // object, so a text containing "}, {" makes further files, and top stands where the schema
    // belongs.
    return R"({"product": "Velmoria", )" + top + R"(, "version": "1.8.0", "date": "2026-03-01",
        "page": "https://example.org/r", "changelog": "## [1.8.0]",
        "platforms": {"linux-x86_64": {"download": "https://example.org/d", "files": [{)" +
           fileMembers + "}]}}}";
}

// A non-empty override replaces the whole member list and is not merged into it, so it has to
// bring path, sha512, url, size and packed itself unless their absence is under test.
std::string fileMembers(const std::string& override = "") {
    std::string members = R"("path": "bin/velmoria", "sha512": ")" + kHash +
                          R"(", "url": "velmoria.zst", "size": 10, "packed": 5, "exec": true)";
    return override.empty() ? members : override;
}

// The marker text put in first exposes a parser that refuses without giving a reason. A manifest
// that is wrongly accepted is reported here, and the caller's comparison still runs.
std::string errorOf(const std::string& text) {
    std::string error = "unberührt";
    EXPECT_FALSE(parseManifest(text, &error)) << text;
    return error;
}

TEST(ParseManifest, ReadsEveryField) {
    std::string error;
    const std::string text = manifestWith(fileMembers() + R"(, "patches": [{"from": ")" + kHash +
                                          R"(", "url": "p1.zst", "size": 3}], "unknown": 1)");
    const auto manifest = parseManifest(text, &error);
    ASSERT_TRUE(manifest) << error;
    EXPECT_EQ(manifest->schema, 1);
    EXPECT_EQ(manifest->version, "1.8.0");
    EXPECT_EQ(manifest->date, "2026-03-01");
    EXPECT_EQ(manifest->page, "https://example.org/r");
    EXPECT_EQ(manifest->changelog, "## [1.8.0]");
    ASSERT_EQ(manifest->platforms.size(), 1u);
    const PlatformEntry* platform = findPlatform(*manifest, "linux-x86_64");
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->download, "https://example.org/d");
    ASSERT_EQ(platform->files.size(), 1u);
    const FileEntry& file = platform->files[0];
    EXPECT_EQ(file.path, "bin/velmoria");
    EXPECT_EQ(file.size, 10u);
    EXPECT_EQ(file.packed, 5u);
    EXPECT_TRUE(file.exec);
    ASSERT_EQ(file.patches.size(), 1u);
    EXPECT_EQ(file.patches[0].url, "p1.zst");
    EXPECT_EQ(file.patches[0].size, 3u);
    EXPECT_EQ(findPlatform(*manifest, "macos"), nullptr);
}

// The first failed check names the reason: product and schema 1 alone lack both version and
// platforms, yet the version is reported. Of two product members the first counts, since that row
// gets as far as the schema, where the text "1" is no substitute for the number.
TEST(ParseManifest, RefusesWithTheReason) {
    // The from text, the patch object and the list are left open here; each row that uses this
    // starts with the closing quote and has to close the rest.
    const std::string patchStart = R"(, "patches": [{"from": ")" + kHash;
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"[1]", "Manifest ist kein gültiges JSON"},
        {"{", "Manifest ist kein gültiges JSON"},
        {R"({"product": "velmoria", "schema": 1})", "Manifest gehört nicht zu Velmoria"},
        {R"({"product": "Velmoria", "product": "X", "schema": "1"})", "unbekannte Manifest-Version"},
        {R"({"product": "Velmoria", "schema": 2})", "unbekannte Manifest-Version"},
        {R"({"product": "Velmoria", "schema": 1e300})", "unbekannte Manifest-Version"},
        {R"({"product": "Velmoria", "schema": 1})", "Manifest ohne Version"},
        {R"({"product": "Velmoria", "schema": 1, "version": "2"})", "Manifest ohne Plattformen"},
        {R"({"product": "Velmoria", "schema": 1, "version": "2", "platforms": []})", "Manifest ohne Plattformen"},
        {R"({"product": "Velmoria", "schema": 1, "version": "2", "platforms": {"a": 1}})", "Plattform ohne Dateiliste"},
        {R"({"product": "Velmoria", "schema": 1, "version": "2", "platforms": {"a": {"files": [1]}}})",
         "Dateieintrag ist kein Objekt"},
        {manifestWith(R"("path": "../x", "sha512": ")" + kHash + R"(", "url": "u", "size": 1, "packed": 1)"),
         "unzulässiger Dateipfad"},
        {manifestWith(R"("path": "x", "sha512": ")" + std::string(128, 'A') + R"(", "url": "u", "size": 1, "packed": 1)"),
         "ungültige Prüfsumme"},
        {manifestWith(R"("path": "x", "sha512": ")" + kHash + R"(", "size": 1, "packed": 1)"), "Datei ohne URL"},
        {manifestWith(R"("path": "x", "sha512": ")" + kHash + R"(", "url": "../x.zst", "size": 1, "packed": 1)"),
         "unzulässige Download-Adresse"},
        {manifestWith(R"("path": "x", "sha512": ")" + kHash + R"(", "url": "/x.zst", "size": 1, "packed": 1)"),
         "unzulässige Download-Adresse"},
        {manifestWith(R"("path": "x", "sha512": ")" + kHash + R"(", "url": "file:///etc/x", "size": 1, "packed": 1)"),
         "unzulässige Download-Adresse"},
        {manifestWith(R"("path": "x", "sha512": ")" + kHash + R"(", "url": "file:x.zst", "size": 1, "packed": 1)"),
         "unzulässige Download-Adresse"},
        {manifestWith(R"("path": "x", "sha512": ")" + kHash + R"(", "url": "http://e.org/x", "size": 1, "packed": 1)"),
         "unzulässige Download-Adresse"},
        {manifestWith(R"("path": "x", "sha512": ")" + kHash + R"(", "url": "HTTPS://e.org/x", "size": 1, "packed": 1)"),
         "unzulässige Download-Adresse"},
        {manifestWith(R"("path": "x", "sha512": ")" + kHash + R"(", "url": "https://", "size": 1, "packed": 1)"),
         "unzulässige Download-Adresse"},
        {manifestWith(fileMembers() + patchStart + R"(", "url": "../p", "size": 1}])"), "ungültiger Patch-Eintrag"},
        {manifestWith(fileMembers() + patchStart + R"(", "url": "http://e.org/p", "size": 1}])"),
         "ungültiger Patch-Eintrag"},
        {manifestWith(fileMembers() + R"(, "patches": {})"), "patches ist keine Liste"},
        {manifestWith(fileMembers() + R"(, "patches": [1])"), "ungültiger Patch-Eintrag"},
        {manifestWith(fileMembers() + patchStart + R"(", "url": "", "size": 1}])"), "ungültiger Patch-Eintrag"},
        {manifestWith(fileMembers() + patchStart + R"(", "url": "p", "size": -1}])"), "ungültiger Patch-Eintrag"},
        {manifestWith(fileMembers() + R"(, "patches": [{"from": "AB", "url": "p", "size": 1}])"),
         "ungültiger Patch-Eintrag"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.error) << c.text;
}

// The manifest's download is limited to 1 MiB: one of a thousand files is read whole, one padded
// with tiny values up to that size builds only a small multiple of the values a real one has.
TEST(ParseManifest, AThousandFilesAreReadAndTinyValuesRefused) {
    std::string files;
    for (int i = 0; i < 1000; ++i) {
        // From the second file on, "}, {" closes the object before and opens the next;
        // manifestWith supplies the first and the last brace.
        files += (i ? "}, {" : "") + fileMembers(R"("path": "share/f)" + std::to_string(i) + R"(", "sha512": ")" + kHash +
                                                 R"(", "url": "f.zst", "size": 10, "packed": 5)");
    }
    const auto manifest = parseManifest(manifestWith(files), nullptr);
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->platforms.size(), 1u);
    EXPECT_EQ(manifest->platforms[0].second.files.size(), 1000u);

    const std::string good = manifestWith(fileMembers());
    // The manifest's last brace is cut off so that one more member, an array of zeros, fits in
    // before "]}" closes both again. An unknown member alone would be skipped, so the refusal
    // comes from the mass of values, and it shares its text with broken JSON.
    const std::string padded = test::repeated(good.substr(0, good.size() - 1) + R"(, "pad": [)", "0", "]}", 1000 * 1000);
    EXPECT_EQ(errorOf(padded), "Manifest ist kein gültiges JSON");
}

// The value counts, not its spelling: 9e15 and 1.0 are whole numbers and pass, 1.5 is not. The
// upper limit lies below 2^53, about 9.007e15, up to which a double holds every whole number
// exactly, so 9000000000000001 can still be told from the limit and refused.
TEST(ParseManifest, SizesFromZeroToNineQuadrillion) {
    const auto withSize = [](const std::string& size) {
        return manifestWith(R"("path": "x", "sha512": ")" + kHash + R"(", "url": "u", "packed": 1, "size": )" + size);
    };
    for (const char* valid : {"0", "9000000000000000", "9e15", "1.0"}) {
        EXPECT_TRUE(parseManifest(withSize(valid), nullptr)) << valid;
    }
    for (const char* invalid : {"9000000000000001", "-1", "1.5", "\"1\"", "null", "1e300"}) {
        std::string error;
        EXPECT_FALSE(parseManifest(withSize(invalid), &error)) << invalid;
        EXPECT_EQ(error, "ungültige Größe") << invalid;
    }
}

TEST(ParseManifest, SchemaIsTruncatedAndOddValuesAreHarmless) {
    // The fraction is dropped before the comparison, 1.9 to 1, unlike in sizes, where 1.5 is
    // refused.
    EXPECT_TRUE(parseManifest(manifestWith(fileMembers(), R"("schema": 1.9)"), nullptr));
    const auto noExec = parseManifest(manifestWith(fileMembers(R"("path": "a b/c", "sha512": ")" + kHash +
                                                               R"(", "url": "u", "size": 1, "packed": 1, "exec": "true")")),
                                      nullptr);
    ASSERT_TRUE(noExec);
    // exec has to be the JSON value true; the text "true" reads as false and doesn't refuse the
    // manifest.
    EXPECT_FALSE(noExec->platforms[0].second.files[0].exec);
    // An empty platforms object is accepted, while a missing one or an array is refused.
    const auto empty =
        parseManifest(R"({"product": "Velmoria", "schema": 1, "version": "2", "platforms": {}})", nullptr);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->platforms.empty());
}

// None of the parts between slashes may be empty, "." or "..", which rules out a leading, trailing
// or double slash; "..." is an ordinary name. The whole path may have up to 260 characters, and a
// backslash, colon, tab or non-ASCII byte refuses it.
TEST(IsSafeRelativePath, AcceptsOnlyPlainRelativePaths) {
    const struct {
        std::string path;
        bool safe;
    } cases[] = {
        {"bin/velmoria", true},        {"share/velmoria/my file.txt", true}, {"a_b-c.d", true},
        {std::string(260, 'a'), true}, {std::string(261, 'a'), false},      {"", false},
        {"/bin/velmoria", false},      {"bin/", false},                      {"bin//velmoria", false},
        {"./x", false},                {"a/../x", false},                    {"a\\b", false},
        {"a:b", false},                {"b\xc3\xa4r", false},                {"..", false},
        {"a/.", false},                {"a\tb", false},                      {"...", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isSafeRelativePath(c.path), c.safe) << c.path;
}

// A relative ref replaces what follows the last slash of the base's path, so manifest.json gives
// way to files/x.zst in the folder v. An absolute http address is refused even on the base's own
// host, though a relative ref to the same file works. Failure gives an empty text.
TEST(ResolveUrl, KeepsDownloadsBesideTheManifestOrOnHttps) {
    const struct {
        const char* base;
        const char* ref;
        const char* expected;
    } cases[] = {
        {"https://u.example/v/manifest.json", "https://cdn.example/x.zst", "https://cdn.example/x.zst"},
        {"https://u.example/v/manifest.json", "files/x.zst", "https://u.example/v/files/x.zst"},
        {"http://127.0.0.1:8/m.json", "x.zst", "http://127.0.0.1:8/x.zst"},
        {"http://127.0.0.1:8/m.json", "http://127.0.0.1:8/x.zst", ""},
        {"https://u.example/m.json", "ftp://u.example/x", ""},
        {"https://u.example/m.json", "/x.zst", ""},
        {"https://u.example/m.json", "../x.zst", ""},
        {"https://u.example/m.json", "", ""},
        {"", "x.zst", ""},
        {"https://u.example", "x.zst", ""},
        {"file:///tmp/m.json", "x.zst", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveUrl(c.base, c.ref), c.expected) << c.base << " + " << c.ref;
}

TEST(FromHex, ReadsPairsOfEitherCase) {
    // Empty input is a success with no bytes, unlike the nullopt for an odd length or a character
    // that is no hex digit.
    EXPECT_EQ(fromHex(""), std::vector<std::uint8_t>{});
    EXPECT_EQ(fromHex("00fFa1"), (std::vector<std::uint8_t>{0x00, 0xff, 0xa1}));
    EXPECT_FALSE(fromHex("abc"));
    EXPECT_FALSE(fromHex("0g"));
    EXPECT_FALSE(fromHex("0 "));
}

// RFC 8032, section 7.1, tests 1 to 3.
TEST(Verify, Rfc8032Vectors) {
    const struct {
        const char* publicKey;
        const char* message;
        const char* signature;
    } cases[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const auto& c : cases) {
        PublicKey key{};
        const auto keyBytes = fromHex(c.publicKey);
        // The 64 hex digits of a row make 32 bytes, the size of an Ed25519 key. The copy checks no
        // length, so a new row needs a key of just this size.
        std::copy(keyBytes->begin(), keyBytes->end(), key.begin());
        const auto message = *fromHex(c.message);
        const std::string signature = c.signature;
        EXPECT_TRUE(verify(message, signature, key)) << c.signature;
        // Upper-case digits are accepted, and spaces, carriage returns and line feeds at the end
        // are ignored, but a tab or a leading space is not. Apart from that exactly 128 digits are
        // needed: 127, 129 and 130 fail.
        std::string upper = signature;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(verify(message, upper + " \r\n", key));
        EXPECT_FALSE(verify(message, signature + "\t", key));
        EXPECT_FALSE(verify(message, " " + signature, key));
        EXPECT_FALSE(verify(message, signature.substr(0, 127), key));
        EXPECT_FALSE(verify(message, signature + "0", key));
        EXPECT_FALSE(verify(message, signature + "00", key));
        // One added zero byte is enough to break the signature, also for the empty message of the
        // first row, which becomes one byte long.
        auto tampered = message;
        tampered.push_back(0);
        EXPECT_FALSE(verify(tampered, signature, key));
    }
}

TEST(Verify, ZeroKeyVerifiesNothing) {
    test::SigningKey signer;
    const std::string message = "manifest";
    // This check shows that message and signature belong together, so the refusal after it is down
    // to the key.
    EXPECT_TRUE(verify(bytesOf(message), signer.sign(message), signer.publicKey));
    EXPECT_FALSE(verify(bytesOf(message), signer.sign(message), PublicKey{}));
#ifndef VELM_TEST_HAS_BUILD_KEY
    EXPECT_EQ(kPublicKey, PublicKey{});
#endif
}

TEST(Sha512, MatchesTheSystemTool) {
    test::TempDir dir;
    const std::string abc = "abc";
    EXPECT_EQ(sha512Hex(bytesOf(abc)),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    // SHA-512 works in blocks of 128 bytes: 65536 fills 512 of them exactly, 200001 leaves a rest
    // of 65 bytes, and 0 has padding alone.
    for (const std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{200001}}) {
        const auto path = dir / ("f" + std::to_string(size));
        test::writeText(path, test::sampleText(size, 7));
        // sha512sum prints the digest before the file name; cut keeps its 128 digits and ends the
        // line, hence the "\n" added in the comparison. The test needs both tools on the machine.
        ASSERT_TRUE(test::run("sha512sum " + test::quoted(path) + " | cut -c1-128 > " + test::quoted(dir / "sum")));
        EXPECT_EQ(sha512File(path) + "\n", test::readFile(dir / "sum")) << size;
    }
    // A missing file and a folder give an empty text, which can't be mistaken for the digest of an
    // empty file, as that has 128 digits too.
    EXPECT_EQ(sha512File(dir / "missing"), "");
    EXPECT_EQ(sha512File(dir.path()), "");
}

}  // namespace
}  // namespace velm::update
