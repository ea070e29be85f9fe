// Proves the Windows toolchain end to end before any Nimbra code is built
// with it: each library the Windows build will link is linked here, called
// for real, and the executable runs under Wine through ctest.

#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <zip.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <vector>

#ifdef NIMBRA_HAVE_WEBVIEW2
#include <WebView2.h>
#endif

#include "fixture_zip.inc"  // fixture_zip[]: build/.../fixture.zip, made by `zip`

namespace {

std::vector<unsigned char> from_hex(std::string_view hex) {
    std::vector<unsigned char> bytes(hex.size() / 2);
    std::size_t length = 0;
    if (sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length, nullptr) != 0) {
        ADD_FAILURE() << "bad hex in the test: " << hex;
    }
    bytes.resize(length);
    return bytes;
}

// RFC 8032, section 7.1, TEST 2: a one-byte message.
constexpr std::string_view rfc8032_public_key = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
constexpr std::string_view rfc8032_signature =
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
    "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00";

class Sodium : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(Sodium, VerifiesTheRfc8032Ed25519Vector) {
    const auto key = from_hex(rfc8032_public_key);
    auto signature = from_hex(rfc8032_signature);
    const unsigned char message[] = {0x72};
    ASSERT_EQ(key.size(), crypto_sign_PUBLICKEYBYTES);
    ASSERT_EQ(signature.size(), crypto_sign_BYTES);

    EXPECT_EQ(crypto_sign_verify_detached(signature.data(), message, sizeof message, key.data()), 0);

    signature[10] ^= 0x01;
    EXPECT_NE(crypto_sign_verify_detached(signature.data(), message, sizeof message, key.data()), 0);
}

TEST_F(Sodium, SignsWithAKeyItMakesFromWindowsRandomness) {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    ASSERT_EQ(crypto_sign_keypair(public_key.data(), secret_key.data()), 0);

    const std::string message = "nimbra-1.0.2-x86_64-setup.exe";
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    ASSERT_EQ(crypto_sign_detached(signature.data(), nullptr,
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                   secret_key.data()),
              0);
    EXPECT_EQ(crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                          message.size(), public_key.data()),
              0);
    EXPECT_NE(crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                          message.size() - 1, public_key.data()),
              0);
}

// The fixture holds hello.txt, long and repetitive so that `zip` deflates
// it: reading it back goes through libzip and our zlib both.
TEST(Libzip, ReadsADeflatedEntryOfAZipInMemory) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(fixture_zip, sizeof fixture_zip, 0, &error);
    ASSERT_NE(source, nullptr) << zip_error_strerror(&error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) zip_source_free(source);
    ASSERT_NE(archive, nullptr) << zip_error_strerror(&error);
    std::unique_ptr<zip_t, decltype(&zip_discard)> owned(archive, &zip_discard);
    zip_error_fini(&error);

    ASSERT_EQ(zip_get_num_entries(archive, 0), 1);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(archive, "hello.txt", 0, &stat), 0);
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);

    std::string expected;
    for (int line = 0; line < 200; ++line) expected += "Nimbra keeps your habits on Windows too.\n";
    ASSERT_EQ(stat.size, expected.size());

    zip_file_t* file = zip_fopen(archive, "hello.txt", 0);
    ASSERT_NE(file, nullptr) << zip_strerror(archive);
    std::string content(stat.size, '\0');
    const zip_int64_t read = zip_fread(file, content.data(), content.size());
    zip_fclose(file);
    EXPECT_EQ(read, static_cast<zip_int64_t>(expected.size()));
    EXPECT_EQ(content, expected);
}

struct InternetHandle {
    HINTERNET handle;
    ~InternetHandle() {
        if (handle != nullptr) WinHttpCloseHandle(handle);
    }
};

// No request is sent: the session opens and an update address is taken
// apart the way the updater will need it.
TEST(WinHttp, OpensASessionAndCracksAnUpdateAddress) {
    InternetHandle session{WinHttpOpen(L"Nimbra-toolchain-test/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
    ASSERT_NE(session.handle, nullptr) << "WinHttpOpen failed: " << GetLastError();

    const wchar_t* address = L"https://updates.example.test:8443/nimbra/latest.json?channel=stable";
    URL_COMPONENTS url{};
    url.dwStructSize = sizeof url;
    url.dwHostNameLength = static_cast<DWORD>(-1);
    url.dwUrlPathLength = static_cast<DWORD>(-1);
    url.dwExtraInfoLength = static_cast<DWORD>(-1);
    ASSERT_TRUE(WinHttpCrackUrl(address, 0, 0, &url)) << "WinHttpCrackUrl failed: " << GetLastError();

    EXPECT_EQ(url.nScheme, INTERNET_SCHEME_HTTPS);
    EXPECT_EQ(url.nPort, 8443);
    EXPECT_EQ(std::wstring(url.lpszHostName, url.dwHostNameLength), L"updates.example.test");
    EXPECT_EQ(std::wstring(url.lpszUrlPath, url.dwUrlPathLength), L"/nimbra/latest.json");
    EXPECT_EQ(std::wstring(url.lpszExtraInfo, url.dwExtraInfoLength), L"?channel=stable");
}

// The posix thread model gives std::thread, std::mutex and
// std::condition_variable; the win32 one would not even compile this.
TEST(Threads, WorkersHandOffThroughAMutexAndACondition) {
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;
    std::atomic<int> sum{0};
    std::vector<std::jthread> workers;
    for (int worker = 1; worker <= 4; ++worker) {
        workers.emplace_back([&, worker] {
            sum += worker;
            std::lock_guard lock(mutex);
            ++done;
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return done == 4; }));
    EXPECT_EQ(sum.load(), 10);
    EXPECT_NE(workers.front().get_id(), std::this_thread::get_id());
}

int twice(int value) { return value * 2; }

// A C++23 type_info comparison in our own code: the link that the toolchain
// file's --allow-multiple-definition is there for.
TEST(Runtime, ComparesTypeInfoAndParsesJson) {
    std::function<int(int)> call = twice;
    ASSERT_NE(call.target<int (*)(int)>(), nullptr);
    EXPECT_TRUE(call.target_type() == typeid(int (*)(int)));
    EXPECT_EQ(call(21), 42);

    const auto document = nlohmann::json::parse(R"({"version": "1.0.2", "platforms": {"windows-x86_64": {}}})");
    EXPECT_EQ(document.at("version").get<std::string>(), "1.0.2");
    EXPECT_TRUE(document.at("platforms").contains("windows-x86_64"));
}

#ifdef NIMBRA_HAVE_WEBVIEW2
// The header compiles with MinGW (through cmake/windows/webview2-compat), the
// SDK's MSVC import library links with GNU ld, and the x64 loader DLL loads
// under Wine with the entry the backend will call. Creating an environment
// needs the Edge WebView2 runtime, which Wine does not have: that part waits
// for a real Windows.
TEST(WebView2, LoaderLoadsAndLooksForTheRuntime) {
    HMODULE loader = GetModuleHandleW(L"WebView2Loader.dll");
    ASSERT_NE(loader, nullptr) << "the loader is linked in, so Windows loaded it with the executable";
    EXPECT_NE(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions"), nullptr);

    // The loader's runtime lookup, run for real. Under Wine it finds none
    // (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)); on Windows it may find one.
    // Either is fine, only a crash is not.
    LPWSTR found = nullptr;
    const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &found);
    std::printf("WebView2 runtime lookup: HRESULT 0x%08lx, %s\n", static_cast<unsigned long>(result),
                found != nullptr ? "a runtime is installed" : "no runtime");
    if (found != nullptr) CoTaskMemFree(found);
}
#else
TEST(WebView2, LoaderLoadsAndLooksForTheRuntime) {
    GTEST_SKIP() << "the WebView2 SDK was not restored (script/windows/setup)";
}
#endif

}  // namespace
