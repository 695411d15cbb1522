#include "platform/memory_reuse.h"

namespace quorvel {

// The Windows heap keeps freed blocks for reuse by itself.
void keep_freed_memory_for_reuse() {}

}  // namespace quorvel
