// A Direct3D device on the offscreen window, current for the resource
// manager while it lives: the device the benchmarks of picture making use.
#pragma once

#include "document/res_device.h"
#include "platform/d3d9/d3d9.h"
#include "tests/support/offscreen_device.h"

namespace tessaloom::bench {

class ResDevice {
public:
    ResDevice() {
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params = tessaloom::testing::OffscreenParameters();
        if (d3d_ && FAILED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                              D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &g_device)))
            g_device = nullptr;
        previous_ = SetResCurrentDeviceGetter(&Current);
    }
    ~ResDevice() {
        SetResCurrentDeviceGetter(previous_);
        if (g_device) g_device->Release();
        g_device = nullptr;
        if (d3d_) d3d_->Release();
    }
    ResDevice(const ResDevice&) = delete;
    ResDevice& operator=(const ResDevice&) = delete;
    IDirect3DDevice9* get() const { return g_device; }

private:
    static IDirect3DDevice9* Current() { return g_device; }
    static inline IDirect3DDevice9* g_device = nullptr;
    IDirect3D9* d3d_ = nullptr;
    DS_CurrentDeviceGetter previous_;
};

}  // namespace tessaloom::bench
