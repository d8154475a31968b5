// Addresses: the first stream of an M3U or PLS playlist, and the form of an address that may be logged.
#include <gtest/gtest.h>

#include "radio/RadioStream.h"

namespace velm {
namespace {

TEST(StreamAddress, FirstUrlFromPlaylist) {
    const std::pair<std::string, std::string> cases[] = {
        {"[playlist]\nNumberOfEntries=1\nFile1=  http://a.example/stream  \r\nTitle1=Eins\n", "http://a.example/stream"},
        {"[playlist]\r\nfIlE2=https://b.example/x\r\n", "https://b.example/x"},
        {"#EXTM3U\n#EXTINF:-1,Sender\nhttp://c.example/live.mp3\nhttp://d.example/\n", "http://c.example/live.mp3"},
        {"  \t https://e.example/ \r\n", "https://e.example/"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://f.example/a.m3u8\n", ""},  // HLS
        {"http://g.example/\n#EXT-X-TARGETDURATION:6\n", ""},
        {"HTTP://h.example/\nHttps://i.example/\n", ""},  // the scheme is case-sensitive
        {"ftp://j.example/\nfile:///etc/passwd\nhttp:/\n", ""},
        {"File1=ftp://k.example\nFile2=http://l.example\n", "http://l.example"},
        {"", ""},
    };
    for (const auto& [text, url] : cases) EXPECT_EQ(RadioStream::firstUrlFromPlaylist(text), url) << text;
}

TEST(StreamAddress, PrintableUrlDropsLoginQueryAndFragment) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://user:geheim@radio.example:8000/live?token=abc#x", "http://radio.example:8000/live"},
        {"https://token@radio.example/", "https://radio.example/"},
        {"http://radio.example/a@b/stream.mp3", "http://radio.example/a@b/stream.mp3"},
        {"http://radio.example/stream?key=1", "http://radio.example/stream"},
        {"http://a:b@c:d@radio.example", "http://radio.example"},
        {"radio.example/live", "radio.example/live"},
    };
    for (const auto& [url, printable] : cases) EXPECT_EQ(RadioStream::printableUrl(url), printable) << url;
}

}  // namespace
}  // namespace velm
