#pragma once
// A real HTTP client (libcurl) for the loopback listener, sending request
// targets exactly as written.

#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nimbra::testing {

struct HttpAnswer {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::vector<std::string> header_lines;  // without the line ends

    // The value of the first header with this (lower-case) name, or "".
    [[nodiscard]] std::string header(const std::string& name) const {
        for (const auto& line : header_lines) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string key = line.substr(0, colon);
            for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (key != name) continue;
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(value.begin());
            return value;
        }
        return {};
    }
};

struct LoopbackRequest {
    std::string target = "/";
    std::string method = "GET";
    // As a browser sends it: the client then decodes a compressed body.
    bool accept_encoding = false;
};

inline HttpAnswer send_to_loopback(std::uint16_t port, const LoopbackRequest& request) {
    struct CurlDeleter {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    HttpAnswer answer;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_REQUEST_TARGET, request.target.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    if (request.accept_encoding) curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
    const auto write_body = +[](char* data, std::size_t size, std::size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    };
    const auto write_header = +[](char* data, std::size_t size, std::size_t count, void* out) {
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        static_cast<std::vector<std::string>*>(out)->push_back(line);
        return size * count;
    };
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, write_header);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer.header_lines);
    answer.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

inline HttpAnswer send_to_loopback(std::uint16_t port, std::string target) {
    return send_to_loopback(port, LoopbackRequest{.target = std::move(target)});
}

}  // namespace nimbra::testing
