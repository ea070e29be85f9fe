#include "app/startup_script.hpp"

#include <gtest/gtest.h>

namespace nimbra::app {
namespace {

TEST(BuildStartupScript, IsTheSevenPiecesByteForByte) {
    EXPECT_EQ(build_startup_script("1.0.1", true, "2f1e6c1a-7b9d-4c3e-8a5f-0d1e2f3a4b5c"),
              "window.__NIMBRA_DESKTOP__=true;window.__NIMBRA_DESKTOP_FRAMELESS__=true;"
              "window.__NIMBRA_VERSION__='1.0.1';window.__NIMBRA_AUTOSTART__=true;"
              "try{localStorage.setItem('brightmoor-todo-device-id','2f1e6c1a-7b9d-4c3e-8a5f-0d1e2f3a4b5c');}"
              "catch(e){}window.addEventListener('keydown',function(e){if(e.key==='F5'||((e.ctrlKey||e.metaKey)"
              "&&(e.key==='r'||e.key==='R'))){e.preventDefault();location.reload();}},true);");
}

TEST(BuildStartupScript, QuotesAHandEditedIdentifierAndWritesFalseUnquoted) {
    const auto script = build_startup_script("1.0.1", false, "it's\\odd\r\n");
    EXPECT_NE(script.find(";window.__NIMBRA_AUTOSTART__=false;"), std::string::npos);
    EXPECT_NE(script.find("setItem('brightmoor-todo-device-id','it\\'s\\\\odd\\r\\n');"), std::string::npos);
}

}  // namespace
}  // namespace nimbra::app
