#include "platform/win32/tray/tray_image.hpp"

#include <wincodec.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win32_error.hpp"

namespace nimbra::platform::win32 {
namespace {

// A COM interface pointer, released once.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    Interface** put() { return &pointer_; }

private:
    Interface* pointer_ = nullptr;
};

// COM for this thread for as long as the decoding lasts. A thread that has
// COM already (the window shell's, single-threaded) keeps it as it is.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

Failure decoding_failed(HRESULT result) {
    return fail(ErrorKind::invalid_input,
                "cannot decode the tray image: " + system_message(static_cast<DWORD>(result)));
}

}  // namespace

Result<BgraImage> decode_png_scaled(std::span<const std::uint8_t> png, int size) {
    if (png.empty()) return fail(ErrorKind::invalid_input, "cannot decode the tray image: it is empty");
    if (size <= 0) return fail(ErrorKind::invalid_input, "cannot decode the tray image: no size to draw it at");
    const ComScope com;
    ComPtr<IWICImagingFactory> factory;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(factory.put()));
    if (FAILED(result))
        return fail(ErrorKind::io,
                    "cannot start the Windows Imaging Component: " + system_message(static_cast<DWORD>(result)));

    ComPtr<IWICStream> stream;
    if (FAILED(result = factory->CreateStream(stream.put()))) return decoding_failed(result);
    // WIC reads the caller's bytes in place; they outlive the decoding.
    if (FAILED(result = stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()))))
        return decoding_failed(result);
    // The PNG decoder by name: bytes of another format are an error here,
    // not an image of that format.
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(result = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.put())))
        return decoding_failed(result);
    if (FAILED(result = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)))
        return decoding_failed(result);
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(result = decoder->GetFrame(0, frame.put()))) return decoding_failed(result);

    ComPtr<IWICBitmapScaler> scaler;
    if (FAILED(result = factory->CreateBitmapScaler(scaler.put()))) return decoding_failed(result);
    const auto side = static_cast<UINT>(size);
    if (FAILED(result = scaler->Initialize(frame.get(), side, side, WICBitmapInterpolationModeFant)))
        return decoding_failed(result);
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(result = factory->CreateFormatConverter(converter.put()))) return decoding_failed(result);
    if (FAILED(result = converter->Initialize(scaler.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                              nullptr, 0.0, WICBitmapPaletteTypeCustom)))
        return decoding_failed(result);

    BgraImage image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * side * 4)};
    // The pixels are only read here, where the PNG is actually decoded: a
    // cut or corrupt image data stream fails now.
    if (FAILED(result = converter->CopyPixels(nullptr, side * 4, static_cast<UINT>(image.pixels.size()),
                                              image.pixels.data())))
        return decoding_failed(result);
    return image;
}

UniqueIcon icon_from_image(const BgraImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image.width;
    header.bV5Height = -image.height;  // top-down rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour =
        CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    std::memcpy(bits, image.pixels.data(), image.pixels.size());
    // The alpha channel decides; the monochrome mask is only for drawing
    // without it, and all zero (opaque) leaves that to the alpha.
    const std::vector<std::uint8_t> clear(static_cast<std::size_t>((image.width + 15) / 16) * 2 *
                                          static_cast<std::size_t>(image.height));
    HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, clear.data());
    UniqueIcon icon;
    if (mask != nullptr) {
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmColor = colour;
        info.hbmMask = mask;
        icon.reset(CreateIconIndirect(&info));  // copies both bitmaps
        DeleteObject(mask);
    }
    DeleteObject(colour);
    return icon;
}

}  // namespace nimbra::platform::win32
