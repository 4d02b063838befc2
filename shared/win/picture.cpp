/*
 * Decodes a JPEG carried as an RCDATA resource: its bytes are copied into movable global memory,
 * wrapped in a stream, and loaded by OleLoadPicture into the object's picture, whose bitmap handle
 * is returned.
 */
#include "shared/win/picture.h"

#include <olectl.h>
#include <wrl/client.h>

namespace vx::win {

HBITMAP ResourcePicture::load_jpeg(HINSTANCE instance, int id) {
  HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (!found) return nullptr;
  DWORD size = SizeofResource(instance, found);
  const void* bytes = LockResource(LoadResource(instance, found));
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!bytes || !memory) return nullptr;
  CopyMemory(GlobalLock(memory), bytes, size);
  GlobalUnlock(memory);
  Microsoft::WRL::ComPtr<IStream> stream;
  // TRUE hands the memory to the stream, which frees it when released; only when no stream can be
  // made is the memory freed here.
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return nullptr;
  }
  OleLoadPicture(stream.Get(), static_cast<LONG>(size), FALSE, IID_IPicture,
                 reinterpret_cast<void**>(picture_.ReleaseAndGetAddressOf()));
  OLE_HANDLE handle = 0;
  if (!picture_ || FAILED(picture_->get_Handle(&handle))) return nullptr;
  return reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
}

}  // namespace vx::win
