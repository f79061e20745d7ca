// Decisions about what the page may do, kept apart from the web view so they can be checked alone.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kinloom {

// What a page may ask the user for. Only what the access list names is granted.
enum class Capability {
  Notifications,
  Geolocation,
  CameraOrMicrophone,
  Clipboard,
  DeviceInfo,
  PointerLock,
  MediaKeySystem,
  WebsiteDataAccess,
  Other,
};

bool is_granted(Capability asked, std::span<const Capability> access_list);

enum class NavigationVerdict {
  Allow,           // load it in the window
  Download,        // never show it, only offer it to be saved
  OpenExternally,  // refuse it here, hand it to the system browser or mail program
  Refuse,
};

// "scheme://authority" of a URI, lower-cased; empty when it has no authority.
std::string origin_of(std::string_view uri);

// A navigation of the window: the app's own origin loads, web and mail addresses go outside.
// The files the page makes for the user to save (blob: addresses of its own origin, and data:
// addresses) are downloads.
NavigationVerdict decide_navigation(std::string_view uri, std::string_view page_origin);

// A request for a new window: never opened here; web and mail addresses go outside.
NavigationVerdict decide_new_window(std::string_view uri);

}  // namespace kinloom
