// Pictures carried in a program: a JPEG resource decoded by OLE.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <wrl/client.h>

namespace vx::win {

// Holds the decoded picture; its bitmap lives as long as this object.
class ResourcePicture {
 public:
  ResourcePicture() = default;
  ResourcePicture(const ResourcePicture&) = delete;
  ResourcePicture& operator=(const ResourcePicture&) = delete;

  // Decodes the RCDATA resource `id` (a JPEG); null when it cannot.
  HBITMAP load_jpeg(HINSTANCE instance, int id);

 private:
  Microsoft::WRL::ComPtr<IPicture> picture_;
};

}  // namespace vx::win
