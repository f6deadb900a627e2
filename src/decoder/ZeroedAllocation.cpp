// Every allocation of the decoder comes zeroed: a codec that reads memory it
// never set (LibRaw does) then gives the same picture for the same file every
// time. malloc and its aligned kin go to the C library's own zeroing
// allocator; free, calloc and malloc_usable_size stay the C library's, which
// owns the same heap. Compiled into the decoder programs only.
// The address and thread sanitizers bring their own allocators, which these would bypass.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

extern "C" {
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size)
{
    return __libc_calloc(1, size);
}

void* realloc(void* block, size_t size)
{
    if (!block)
        return __libc_calloc(1, size);
    const size_t had = malloc_usable_size(block);
    void* grown = __libc_realloc(block, size);
    if (grown && size > had)
        std::memset(static_cast<char*>(grown) + had, 0, size - had);
    return grown;
}

void* memalign(size_t alignment, size_t size)
{
    void* block = __libc_memalign(alignment, size);
    if (block)
        std::memset(block, 0, size);
    return block;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* aligned = memalign(alignment, size);
    if (!aligned)
        return ENOMEM;
    *block = aligned;
    return 0;
}

void* valloc(size_t size)
{
    return memalign(size_t(sysconf(_SC_PAGESIZE)), size);
}

void* pvalloc(size_t size)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return memalign(page, (size + page - 1) / page * page);
}
}

#endif
