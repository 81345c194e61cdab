// Marks a plain C function that a provider library exports. Each library's version script lists
// the same names; everything else stays hidden.
#ifndef QZR_EXPORT_H
#define QZR_EXPORT_H

#define QZR_EXPORT extern "C" __attribute__((visibility("default")))

#endif
