// Makes the stand-in program the shell's handler of an address scheme, or the open command
// of ".htm" files, for as long as the object lives, so a test sees which address a program
// opened: the stand-in logs its command line (see standin.cpp). Wine reads the classes from
// the machine's key only.
#pragma once

#include <windows.h>

#include <string>

class ProtocolStandIn {
 public:
  // `scheme` such as "http" or a scheme of the test's own; `standin` the program to start.
  ProtocolStandIn(const std::string& scheme, const std::string& standin)
      : scheme_(scheme), command_key_(scheme + "\\shell\\open\\command") {
    char previous[1024] = {};
    LONG size = sizeof previous;
    had_command_ = RegQueryValueA(HKEY_CLASSES_ROOT, command_key_.c_str(), previous, &size) == ERROR_SUCCESS;
    previous_ = previous;
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, scheme.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition) ==
        ERROR_SUCCESS) {
      created_ = disposition == REG_CREATED_NEW_KEY;
      if (created_) RegSetValueExA(key, "URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
      RegCloseKey(key);
    }
    const std::string command = "\"" + standin + "\" \"%1\"";
    registered_ = RegSetValueA(HKEY_CLASSES_ROOT, command_key_.c_str(), REG_SZ, command.c_str(),
                               static_cast<DWORD>(command.size())) == ERROR_SUCCESS;
  }
  ProtocolStandIn(const ProtocolStandIn&) = delete;
  ProtocolStandIn& operator=(const ProtocolStandIn&) = delete;
  // A scheme of the test's own goes away; the system's handler of a known one comes back.
  ~ProtocolStandIn() {
    if (created_)
      RegDeleteTreeA(HKEY_CLASSES_ROOT, scheme_.c_str());
    else if (had_command_)
      RegSetValueA(HKEY_CLASSES_ROOT, command_key_.c_str(), REG_SZ, previous_.c_str(),
                   static_cast<DWORD>(previous_.size()));
  }
  bool registered() const { return registered_; }

 private:
  std::string scheme_, command_key_, previous_;
  bool had_command_ = false, created_ = false, registered_ = false;
};

// ".htm" files, for as long as the object lives, belong to a class of the test's own whose
// open command is `command` as it stands (a program and its arguments, "%1" where the file
// goes); the class ".htm" named before comes back.
class HtmStandIn {
 public:
  explicit HtmStandIn(const std::string& command) {
    char previous[1024] = {};
    LONG size = sizeof previous;
    had_class_ = RegQueryValueA(HKEY_CLASSES_ROOT, ".htm", previous, &size) == ERROR_SUCCESS && previous[0];
    previous_ = previous;
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition) ==
        ERROR_SUCCESS) {
      created_ = disposition == REG_CREATED_NEW_KEY;
      registered_ = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kClass), sizeof kClass) ==
                    ERROR_SUCCESS;
      RegCloseKey(key);
    }
    registered_ = registered_ && RegSetValueA(HKEY_CLASSES_ROOT, (std::string(kClass) + "\\shell\\open\\command").c_str(),
                                              REG_SZ, command.c_str(),
                                              static_cast<DWORD>(command.size())) == ERROR_SUCCESS;
  }
  HtmStandIn(const HtmStandIn&) = delete;
  HtmStandIn& operator=(const HtmStandIn&) = delete;
  ~HtmStandIn() {
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kClass);
    if (created_) {
      RegDeleteTreeA(HKEY_CLASSES_ROOT, ".htm");
    } else if (had_class_) {
      RegSetValueA(HKEY_CLASSES_ROOT, ".htm", REG_SZ, previous_.c_str(), static_cast<DWORD>(previous_.size()));
    } else {
      HKEY key = nullptr;
      if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
      RegDeleteValueA(key, nullptr);
      RegCloseKey(key);
    }
  }
  bool registered() const { return registered_; }

 private:
  static constexpr char kClass[] = "VexoraTest.htmfile";
  std::string previous_;
  bool had_class_ = false, created_ = false, registered_ = false;
};
