// The relay identity: made once from the random source, repaired when malformed, kept across a save
// and a reload of the private settings file, and never turned into a configuration with a made-up key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "app/RelayIdentity.h"
#include "core/SettingsFile.h"
#include "remote/RelaySeal.h"
#include "support/TempDir.h"

namespace velm {
namespace {

// The 31 characters leave out i, l, o, 0 and 1, which are easily confused when read.
const std::string kAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";

// An empty text passes as well, so the tests check the lengths separately.
bool idCharacters(const std::string& id) { return id.find_first_not_of(kAlphabet) == std::string::npos; }

// Encodes a key of the given length without padding: 32 bytes are 256 bits, which at 6 bits a
// character need 43 characters.
std::string keyOf(std::size_t bytes) { return relay::base64url(std::string(bytes, '\x5a')); }

TEST(RelayIdentity, MadeOnceKeptAcrossReloadOfThePrivateSettingsFile) {
    Settings settings;
    // The return value tells whether something was filled in or replaced; with settings that have
    // no identity yet it must be true.
    ASSERT_TRUE(ensureRelayIdentity(settings));
    EXPECT_EQ(settings.remote_room.size(), 16u);
    EXPECT_EQ(settings.remote_app_token.size(), 24u);
    EXPECT_EQ(settings.remote_phone_token.size(), 24u);
    EXPECT_EQ(settings.remote_key.size(), 43u);
    EXPECT_TRUE(idCharacters(settings.remote_room) && idCharacters(settings.remote_app_token) &&
                idCharacters(settings.remote_phone_token));
    EXPECT_NE(settings.remote_app_token, settings.remote_phone_token);
    const auto decoded = relay::base64urlDecode(settings.remote_key);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), 32u);

    // The copy is compared as a whole, so the second call may not touch settings outside the relay
    // either.
    const Settings first = settings;
    EXPECT_FALSE(ensureRelayIdentity(settings));  // later frames leave it alone
    EXPECT_TRUE(settings == first);

    test::TempDir dir;
    const auto file = dir / "settings.ini";
    ASSERT_TRUE(saveSettings(settings, file));
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: reading and writing
    // for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // the file holds the relay's secrets
    Settings reloaded = loadSettings(file);
    // False means that the four values came back well formed; one damaged by saving or loading
    // would be replaced and reported here.
    EXPECT_FALSE(ensureRelayIdentity(reloaded));
    EXPECT_EQ(reloaded.remote_room, first.remote_room);
    EXPECT_EQ(reloaded.remote_app_token, first.remote_app_token);
    EXPECT_EQ(reloaded.remote_phone_token, first.remote_phone_token);
    EXPECT_EQ(reloaded.remote_key, first.remote_key);

    // A second, independent identity must differ, which fixed or repeatable values would not.
    Settings other;
    ensureRelayIdentity(other);
    EXPECT_NE(other.remote_room, first.remote_room);
    EXPECT_NE(other.remote_key, first.remote_key);
}

TEST(RelayIdentity, MalformedValuesAreReplacedWellFormedOnesStay) {
    struct Row {
        const char* what;
        std::string room;
        std::string appToken;
        std::string phoneToken;
        std::string key;
        bool roomKept;
        bool appKept;
        bool phoneKept;
        bool keyKept;
    };
    // 15 and 16 characters lie on the two sides of the shortest accepted token. The capital Q is
    // not in kAlphabet, so the character set binds new values, not stored ones.
    const std::string token16(16, 'Q');
    const std::string token15(15, 'Q');
    // The room must have exactly 16 characters, while a token may be longer, as the 17 characters
    // in the first row show. The key is judged by its decoded form: 32 bytes pass, 31, 33 or a
    // foreign character do not.
    const Row rows[] = {
        {"16 characters of any kind stay", "ROOM-ROOM-ROOM-!", token16, token16 + "x", keyOf(32), true, true, true, true},
        {"room of 15", std::string(15, 'a'), token16, token16, keyOf(32), false, true, true, true},
        {"room of 17", std::string(17, 'a'), token16, token16, keyOf(32), false, true, true, true},
        {"short tokens", std::string(16, 'a'), token15, "", keyOf(32), true, false, false, true},
        {"key of 31 bytes", std::string(16, 'a'), token16, token16, keyOf(31), true, true, true, false},
        {"key of 33 bytes", std::string(16, 'a'), token16, token16, keyOf(33), true, true, true, false},
        {"key outside the alphabet", std::string(16, 'a'), token16, token16, keyOf(32).replace(5, 1, "*"), true,
         true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Settings settings;
        settings.remote_room = row.room;
        settings.remote_app_token = row.appToken;
        settings.remote_phone_token = row.phoneToken;
        settings.remote_key = row.key;
        const bool allKept = row.roomKept && row.appKept && row.phoneKept && row.keyKept;
        // Must come before the repair, which would give every row a usable key. The configuration
        // depends on the key alone here: rows with a bad room or token still get one.
        EXPECT_EQ(relayConfig(settings).has_value(), row.keyKept);
        EXPECT_EQ(ensureRelayIdentity(settings), !allKept);
        // Comparing with the flag checks both directions: a good value must survive and a bad one
        // must really change.
        EXPECT_EQ(settings.remote_room == row.room, row.roomKept);
        EXPECT_EQ(settings.remote_app_token == row.appToken, row.appKept);
        EXPECT_EQ(settings.remote_phone_token == row.phoneToken, row.phoneKept);
        EXPECT_EQ(settings.remote_key == row.key, row.keyKept);
        EXPECT_EQ(settings.remote_room.size(), 16u);
        // A kept token may have 16 or 17 characters and a new one has 24, so only the lower limit
        // holds for all rows.
        EXPECT_GE(settings.remote_app_token.size(), 16u);
        EXPECT_TRUE(relayConfig(settings).has_value());
    }
}

TEST(RelayIdentity, ConfigurationAndPhoneLink) {
    // The last argument replaces a value already set in the environment, so the expected addresses
    // below do not depend on the machine.
    setenv("VELMORIA_RELAY_URL", "http://127.0.0.1:9/relay/endpoint.php", 1);
    Settings settings;
    EXPECT_FALSE(relayConfig(settings).has_value());  // no key: no configuration, never 32 zero bytes
    EXPECT_EQ(relayLink(settings, true), "");
    ensureRelayIdentity(settings);
    const auto config = relayConfig(settings);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->url, "http://127.0.0.1:9/relay/endpoint.php");
    EXPECT_EQ(config->room, settings.remote_room);
    EXPECT_EQ(config->appToken, settings.remote_app_token);
    EXPECT_EQ(config->phoneToken, settings.remote_phone_token);
    // The configuration carries the key as raw bytes, the settings as text; encoding the bytes
    // again must give the same text.
    EXPECT_EQ(relay::base64url(config->key.data(), config->key.size()), settings.remote_key);
    // With a complete identity the second argument alone decides whether there is a link.
    EXPECT_EQ(relayLink(settings, false), "");
    // The link keeps the address up to its last slash. The room, the phone token and the key
    // follow the #, a part that browsers do not send to the server; the app token is not in it.
    EXPECT_EQ(relayLink(settings, true), "http://127.0.0.1:9/relay/#r=" + settings.remote_room + "&t=" +
                                             settings.remote_phone_token + "&k=" + settings.remote_key);
    // The variable belongs to the whole process and would otherwise reach tests that run later.
    unsetenv("VELMORIA_RELAY_URL");
}

}  // namespace
}  // namespace velm
