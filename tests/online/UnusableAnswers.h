// Bodies a web service may send with status 200 that are not its JSON answer: an error page, a cut
// off or empty body, the other kind of JSON, nesting far beyond any real answer, bytes that are no
// UTF-8, a gzip bomb and JSON of far more tiny values than a real answer holds (within every
// service's byte limit). None of them may pass for "nothing found".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/GzipBomb.h"
#include "support/LoopbackServer.h"
#include "support/TinyValues.h"

namespace velm::test {

struct UnusableAnswer {
    std::string name;
    std::string body;
    Headers headers;

    Reply reply() const { return answer(200, "application/json", body, headers); }
};

// Bodies where a JSON object is expected.
inline const std::vector<UnusableAnswer>& unusableObjectAnswers() {
    static const std::vector<UnusableAnswer> answers = {
        {"an error page", "<html><body>Wartung</body></html>", {}},
        {"cut off", R"({"count":1,"releases":[{"id":)", {}},
        {"empty", "", {}},
        {"an array", R"([{"title":"Song"}])", {}},
        {"nesting 100,000 deep", std::string(100000, '[') + std::string(100000, ']'), {}},
        // Otherwise an answer without hits from any of the services.
        {"invalid UTF-8",
         "{\"count\":0,\"releases\":[],\"recordings\":[],\"resultCount\":0,\"results\":[],\"note\":\"\xff\xfe\xc3\"}", {}},
        {"a gzip bomb", gzipBomb(16u << 20), {{"Content-Encoding", "gzip"}}},
        {"tiny values", repeated(R"({"count":0,"releases":[],"recordings":[],"resultCount":0,"results":[],"x":[)", "0", "]}", 900 * 1024), {}},
        {"empty members", repeated(R"({"count":0,"releases":[],"recordings":[],"resultCount":0,"results":[],)", "\"\":0", "}", 900 * 1024), {}},
    };
    return answers;
}

// How often the text occurs in the captured log.
inline std::size_t occurrences(std::string_view log, std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string_view::npos; at = log.find(text, at + text.size())) ++count;
    return count;
}

}  // namespace velm::test
