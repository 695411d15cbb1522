// Where the machine has no GPU for the web view to draw with (a virtual
// machine, a remote or virtual display, a missing driver), Mesa runs GL in
// software, and WebKit drawing the page's layers through that GL costs several
// times what its own CPU painting does: scrolling, fades and long lists all
// crawl. There the web view is asked to paint on the CPU; its layers are still
// composited, so nothing else about the page changes.
#pragma once

#include <filesystem>

namespace quorvel {

// True when the folder holds a DRM render node (renderD<N>) the program may
// open for reading and writing: the device WebKit draws through on a GPU.
bool has_usable_render_node(const std::filesystem::path& dri_folder);

// Asks WebKit to paint on the CPU when /dev/dri has no usable render node,
// unless the user already chose (WEBKIT_SKIA_ENABLE_CPU_RENDERING set).
// WebKit reads the variable in the processes it starts for the page, so this
// runs before the first web view, and before any other thread, since it
// changes the environment.
void paint_on_cpu_without_gpu();

}  // namespace quorvel
