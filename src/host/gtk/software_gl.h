// Where the machine has no GPU for the web view to draw with (a virtual
// machine, a remote or virtual display, a missing driver), Mesa runs GL in
// software, and WebKit drawing the page's layers through that GL costs several
// times what its own CPU painting does: scrolling, fades and long lists all
// crawl. There the web view is asked to paint on the CPU; its layers are still
// composited, so nothing else about the page changes.
//
// Such a machine's display server keeps its images in plain memory as well
// (a virtual framebuffer, a server without GPU acceleration). GTK draws each
// frame of the window into a new image of the server's, which the server
// allocates and frees every frame; there GTK is asked to draw the frame in
// the program's own memory and hand the server the finished picture.
#pragma once

#include <filesystem>

namespace quorvel {

// True when the folder holds a DRM render node (renderD<N>) the program may
// open for reading and writing: the device WebKit draws through on a GPU.
bool has_usable_render_node(const std::filesystem::path& dri_folder);

// Asks WebKit to paint on the CPU (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1) and
// GTK to draw frames in memory (GDK_RENDERING=image) when `dri_folder` has no
// usable render node; a variable the user already set keeps its value, and
// the children the program starts get neither of ours. WebKit
// reads its variable in the processes it starts for the page and GTK reads its
// one when it starts, so this runs before GTK and the first web view, and
// before any other thread, since it changes the environment.
void paint_on_cpu_without_gpu(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace quorvel
