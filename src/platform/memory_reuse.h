// How the program's heap treats memory it has freed.
#pragma once

namespace quorvel {

// Keeps freed memory in the heap for the next allocation instead of handing
// it back to the system after every large answer. A listing of many thousand
// entries builds and frees several megabytes (the device's answer, the
// entries, the JSON text); handing them back and faulting them in again on the
// next listing costs more than the work itself, most of all in a virtual
// machine. Call once, at the start of the program, before any thread starts.
void keep_freed_memory_for_reuse();

}  // namespace quorvel
