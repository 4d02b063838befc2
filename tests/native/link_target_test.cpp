#include <gtest/gtest.h>

#include <string>

#include "viewer/link_target.h"
#include "viewer/limits.h"

namespace {

using std::string;

// The bytes of an address as readable text for a failure message.
string shown(const string& address) {
  string out;
  for (unsigned char c : address) {
    if (c >= 0x21 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += string("\\x") + kHex[c >> 4] + kHex[c & 15];
    }
  }
  return out;
}

TEST(LinkTarget, WebAddressesOpen) {
  const string opened[] = {
      "http://www.example.com/",
      "http://www.example.com",
      "HTTP://WWW.EXAMPLE.COM/",
      "hTtPs://a.example/x",
      "https://a.example:8443/path/page.htm",
      "http://127.0.0.1:38390/ruanjian/ad.html",
      "http://a.example/search?q=%E6%96%B0&x=1&y=2|3^4<5>#top",
      "http://a.example/say%22hi%22%20there",
      "http://user:pw@a.example/",
      "http://[::1]:8080/",
      "http://a.example/新闻/页面.htm?类=体育",
      "http://新闻.example/",
      // A character whose second byte is 0x5C: one character, no backslash, to the system.
      "http://a.example/\xB1\x5C",
      "http://a.example/\x81\x40\xFE\xFE",
  };
  for (const string& address : opened) EXPECT_TRUE(viewer::is_openable_web_address(address)) << shown(address);
}

// The shell's URL handling overran its stack under Wine from about 1,600 bytes: the link
// opens addresses up to its limit, well below, and refuses one byte more.
TEST(LinkTarget, AnAddressPastThePlatformsLimitOpensNothing) {
  const string start = "http://a.example/";
  const string longest = start + string(viewer::kAddressBytes - start.size(), 'a');
  EXPECT_TRUE(viewer::is_openable_web_address(longest));
  EXPECT_FALSE(viewer::is_openable_web_address(longest + "a"));
  EXPECT_FALSE(viewer::is_openable_web_address(start + string(1600, 'a')));
  EXPECT_FALSE(viewer::is_openable_web_address(start + string(2083 - start.size(), 'a')));
}

TEST(LinkTarget, AnythingElseOpensNothing) {
  const string refused[] = {
      // Not a web address at all.
      "",
      "www.example.com",
      "//a.example/x",
      "about:blank",
      "ftp://a.example/",
      "javascript:alert(1)",
      "vbscript:msgbox(1)",
      "mailto:someone@example.com",
      "shell:startup",
      "ms-settings:",
      "vxtest:ticker-one",
      "res://shell32.dll/1",
      "http:a.example",
      "http:/a.example/",
      "http:\\\\a.example\\",
      "http:/\\a.example/",
      "httpx://a.example/",
      "新闻http://a.example/",
      "http：//a.example/",
      // Programs and files on this machine or a share.
      "C:\\Windows\\System32\\calc.exe",
      "c:/windows/system32/calc.exe",
      "calc.exe",
      "calc",
      "..\\..\\x.exe",
      "\\\\host\\share\\x.exe",
      "//host/share/x.exe",
      "\\/host/share/x.exe",
      "\\\\?\\C:\\x.exe",
      "\\\\?\\UNC\\host\\share\\x.exe",
      "\\\\.\\C:\\x.exe",
      "file:///C:/x.exe",
      "FILE://C:\\x.exe",
      "file:C:\\x.exe",
      "file://host/share/x.exe",
      // Bytes before the scheme are not trimmed.
      " http://a.example/",
      "\thttp://a.example/",
      "\r\nhttp://a.example/",
      "\x01http://a.example/",
      string("\0http://a.example/", 18),
      "\xA1\xA1http://a.example/",
      // No host, or a port that is none.
      "http://",
      "https://",
      "http:///x.exe",
      "http://#x",
      "https://:443/",
      "http://a.example:0/",
      "http://a.example:http/",
      // Bytes that would end one quoted argument, or split an unquoted one.
      "http://a.example/\" --injected \"C:\\x.exe",
      "http://a.example/\"",
      "http://a.example/a b",
      "http://a.example/ ",
      "http://a.example/\tx",
      "http://a.example/x\ry",
      "http://a.example/x\ny",
      "http://a.example/\r\n",
      "http://a.example/\x0B",
      "http://a.example/\x1F",
      "http://a.example/\x7F",
      string("http://a.example/\0 x", 20),
      "http://a.example/dir\\",
      "http://a.example\\@b.example/",
      "http://a.example/#\"x",
      // Bytes that are no character of code page 936.
      "http://a.example/\x80",
      "http://a.example/\xFF",
      "http://a.example/\x81",
      "http://a.example/\x81\x20x",
      "http://a.example/\x81\x7F",
      "http://a.example/\x81\x3F",
  };
  for (const string& address : refused) EXPECT_FALSE(viewer::is_openable_web_address(address)) << shown(address);
}

// The fallback's command line: the registered command cut where the address goes, then the
// address in quotes after a space.
TEST(LinkTarget, TheHtmCommandTakesTheAddressAsOneQuotedArgument) {
  struct Case {
    const char* registered;
    const char* address;
    const char* command;
  };
  const Case cases[] = {
      {"\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -osint -url \"%1\"", "http://a.example/",
       "\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -osint -url  \"http://a.example/\""},
      {"\"C:\\Browser\\browser.exe\" --single-argument %1", "https://a.example/x?a=1&b=2",
       "\"C:\\Browser\\browser.exe\" --single-argument  \"https://a.example/x?a=1&b=2\""},
      {"\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome", "http://a.example/",
       "\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome \"http://a.example/\""},
      {"C:\\b.exe \"%1\" --new \"%1\"", "http://a.example/", "C:\\b.exe  \"http://a.example/\""},
      // The first quoted "%1" wins over an earlier bare one.
      {"C:\\b.exe %1 \"%1\"", "http://a.example/", "C:\\b.exe %1  \"http://a.example/\""},
      {"C:\\b.exe %1 %2", "http://a.example/", "C:\\b.exe  \"http://a.example/\""},
      {"\"C:\\b.exe\" \"-url=%1\"", "http://a.example/", "\"C:\\b.exe\" \"-url= \"http://a.example/\""},
      {"\"C:\\浏览器\\浏览.exe\" \"%1\"", "http://a.example/新闻?类=体育",
       "\"C:\\浏览器\\浏览.exe\"  \"http://a.example/新闻?类=体育\""},
      {"", "http://a.example/", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(viewer::htm_open_command(c.registered, c.address), c.command) << c.registered;
}

}  // namespace
