// How the game's heap is set up for its loading: large steps, kept, on huge pages where offered.
#pragma once

// Call once at the start of main, before anything large is allocated. The start-up allocates
// some hundred MB in blocks of a few MB (the GL driver's copies of the textures, the decoded
// sounds), and every 4 KB page of them is faulted in one at a time on first touch; on a virtual
// machine each such fault is a trip to the host (measured: 27,000 faults and 330 ms of system
// time before the first menu frame). So the heap grows in large steps and keeps what it has
// (textures are freed and loaded again at every new game), blocks of up to 32 MB come from it
// rather than from a mapping each, and its first 512 MB (the texture total), taken as one stretch
// of address space, ask the kernel for 2 MB pages (transparent huge pages in "madvise" mode),
// which take one fault for 512 small ones. Nothing is touched here: memory is still taken only
// as it is used. Where the kernel offers no huge pages the advice is ignored.
void PrepareHeapForLoading();
