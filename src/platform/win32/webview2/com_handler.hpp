#pragma once
// WebView2's completion and event handlers are COM objects with one Invoke.
// Handler<Interface, Args...> is one of them around a std::function, counted
// as COM counts (it is created with one reference, which the caller hands
// to WebView2 and drops: WebView2 keeps its own).

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace nimbra::platform::win32::webview2 {

// COM interfaces have no virtual destructor: an object is deleted by its own
// Release, as its own type, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, class... Args>
class Handler final : public Interface {
public:
    Handler(const IID& id, std::function<HRESULT(Args...)> invoke) : id_(id), invoke_(std::move(invoke)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(asked, id_) || IsEqualIID(asked, IID_IUnknown)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_ ? invoke_(args...) : S_OK; }

private:
    ~Handler() = default;

    IID id_;
    std::function<HRESULT(Args...)> invoke_;
    std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

// A COM pointer that releases what it holds.
template <class Interface>
class ComPointer {
public:
    ComPointer() = default;
    ~ComPointer() { reset(); }
    ComPointer(const ComPointer& other) : pointer_(other.pointer_) {
        if (pointer_ != nullptr) pointer_->AddRef();
    }
    ComPointer& operator=(ComPointer other) {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    // Takes a reference of its own to `pointer`.
    static ComPointer share(Interface* pointer) {
        ComPointer held;
        held.pointer_ = pointer;
        if (pointer != nullptr) pointer->AddRef();
        return held;
    }
    void reset() {
        if (pointer_ != nullptr) pointer_->Release();
        pointer_ = nullptr;
    }
    // For a function that hands out a reference.
    Interface** put() {
        reset();
        return &pointer_;
    }
    [[nodiscard]] Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    Interface* pointer_ = nullptr;
};

}  // namespace nimbra::platform::win32::webview2
