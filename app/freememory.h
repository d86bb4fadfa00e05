#ifndef VANTELLE_FREEMEMORY_H
#define VANTELLE_FREEMEMORY_H

// Hands the memory the allocator holds free back to the system. A search of
// a large tree frees many blocks lying among the rows it keeps (much of it
// in the worker thread's own heap), which glibc keeps for later unless
// asked; elsewhere there is nothing to do.
void releaseFreeMemory();

#endif
