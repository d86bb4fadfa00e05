/* libvantelle: removes the metadata of JPEG, PNG, WebP, GIF, HEIC and AVIF
 * images without decoding them; every byte of the picture that stays is
 * written unchanged. The C interface of the cleaning core that the program
 * vantelle-clean uses. docs/library.md describes every call.
 *
 * Conventions:
 * - Every call returns a vantelle_status; VANTELLE_OK is 0.
 * - Memory the library hands out (cleaned buffers, JSON, messages) is freed
 *   with vantelle_free and nothing else.
 * - message, where a call takes one, may be NULL. Otherwise it receives NULL
 *   on success and, on failure, the reason in English (UTF-8), e.g.
 *   "damaged: APP1 runs past the end of the file"; free it with vantelle_free.
 * - No global state: any number of threads may call at once, each with its
 *   own options object (an options object may be shared once it is set up,
 *   since the calls only read it).
 * - Paths are the bytes of the name (POSIX), passed as they are.
 */
#ifndef VANTELLE_H
#define VANTELLE_H

#include <stddef.h>

#if defined(_WIN32)
#  if defined(VANTELLE_BUILDING)
#    define VANTELLE_API __declspec(dllexport)
#  else
#    define VANTELLE_API
#  endif
#elif defined(__GNUC__)
#  define VANTELLE_API __attribute__((visibility("default")))
#else
#  define VANTELLE_API
#endif

/* The stream call's sizes and offsets: long long, which C99 and C++ have,
 * and GCC and Clang also in C89 mode, where __extension__ keeps -pedantic quiet. */
#if defined(__GNUC__) && !defined(__cplusplus) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 199901L)
__extension__ typedef long long vantelle_int64;
__extension__ typedef unsigned long long vantelle_uint64;
#else
typedef long long vantelle_int64;
typedef unsigned long long vantelle_uint64;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The interface's version: raised when calls or constants are added. The
 * library's soname changes only when something is removed or changed. */
#define VANTELLE_API_VERSION 1

typedef enum vantelle_status {
    VANTELLE_OK = 0,
    VANTELLE_E_NOT_IMAGE = 1,     /* the bytes are none of the formats cleaned */
    VANTELLE_E_UNSUPPORTED = 2,   /* a structure not cleaned (an image sequence, ...),
                                     or a file name without an image suffix */
    VANTELLE_E_DAMAGED = 3,       /* cleaning would cut into the picture */
    VANTELLE_E_READ = 4,          /* the input could not be read (or the read callback failed) */
    VANTELLE_E_WRITE = 5,         /* the output could not be written (or the write callback failed) */
    VANTELLE_E_TOO_LARGE = 6,     /* the output does not fit in memory's address range */
    VANTELLE_E_NO_MEMORY = 7,
    VANTELLE_E_BAD_ARGUMENT = 8,  /* a NULL where a value is needed, an unknown option */
    VANTELLE_E_NOT_FOUND = 9,     /* no file at the path (or a broken link) */
    VANTELLE_E_TARGET_EXISTS = 10, /* the output file exists and VANTELLE_OPT_REPLACE is off */
    VANTELLE_E_CHANGED = 11,      /* the input changed, or another program was writing it,
                                     while it was cleaned: nothing replaced */
    VANTELLE_E_REFUSED = 12,      /* left as it is: not a regular file, a link at the output,
                                     a file with other names (hard links), its own output */
    VANTELLE_E_INTERNAL = 13      /* a fault of the library itself */
} vantelle_status;

/* The library's version, "1.1". */
VANTELLE_API const char *vantelle_version(void);

/* Fixed English words for a status ("damaged", ...); never NULL, not freed. */
VANTELLE_API const char *vantelle_strerror(vantelle_status status);

/* Frees what the library handed out; NULL is allowed. */
VANTELLE_API void vantelle_free(void *memory);

/* --- options ------------------------------------------------------------ */

typedef struct vantelle_options vantelle_options;

/* What vantelle_options_set sets. Every choice is off (0) by default. */
typedef enum vantelle_option {
    VANTELLE_OPT_KEEP_ORIENTATION = 1, /* the Exif orientation, written into a new minimal Exif */
    VANTELLE_OPT_KEEP_COLOUR = 2,      /* ICC profiles and PNG colour chunks */
    VANTELLE_OPT_KEEP_HDR = 3,         /* a JPEG's HDR gain map, working */
    VANTELLE_OPT_KEEP_DATE = 4,        /* when the photo was taken */
    VANTELLE_OPT_KEEP_CREDIT = 5,      /* artist, copyright and rights */
    VANTELLE_OPT_REPLACE = 6,          /* vantelle_clean_file: replace an existing output file */
    VANTELLE_OPT_KEEP_MOTION = 7       /* a JPEG motion photo's video, cleaned */
} vantelle_option;

/* A new options object with the defaults; NULL when memory runs out. A NULL
 * options pointer given to any call means the defaults too. */
VANTELLE_API vantelle_options *vantelle_options_new(void);
VANTELLE_API void vantelle_options_free(vantelle_options *options);
/* Sets option to value (0 off, anything else on). VANTELLE_E_BAD_ARGUMENT for
 * a NULL options or an option this version does not know. */
VANTELLE_API vantelle_status vantelle_options_set(vantelle_options *options, vantelle_option option, int value);
/* The value of option, or -1 for a NULL options or an unknown option. */
VANTELLE_API int vantelle_options_get(const vantelle_options *options, vantelle_option option);

/* --- cleaning ------------------------------------------------------------- */

/* Cleans the file at input into output, through a temporary file beside the
 * output that is renamed over it, with the input's permissions and times.
 * output NULL or equal to input: the file is replaced in place. Fails rather
 * than write through a link at output, replace a file with other names, or
 * replace a file another program is writing. */
VANTELLE_API vantelle_status vantelle_clean_file(const vantelle_options *options, const char *input,
                                                 const char *output, char **message);

/* Cleans the open regular file input_fd into output_fd (a file, pipe or
 * socket), written from output_fd's current position. Neither descriptor is
 * closed; input_fd's position does not move. On failure output_fd may hold
 * part of the output. POSIX only. */
VANTELLE_API vantelle_status vantelle_clean_fd(const vantelle_options *options, int input_fd, int output_fd,
                                               char **message);

/* Cleans size bytes at data into a new buffer: *output (freed with
 * vantelle_free) and *output_size. On failure *output is NULL. */
VANTELLE_API vantelle_status vantelle_clean_buffer(const vantelle_options *options, const void *data, size_t size,
                                                   void **output, size_t *output_size, char **message);

/* Reads up to size bytes at offset into buffer: how many it read (0 only at
 * the end), or a negative number on failure. Called many times, at any
 * offsets, never with size 0. */
typedef vantelle_int64 (*vantelle_read_fn)(void *context, vantelle_uint64 offset, void *buffer, size_t size);
/* Takes size bytes of the output, in order: 0 when they were all taken,
 * anything else to stop the cleaning (VANTELLE_E_WRITE). */
typedef int (*vantelle_write_fn)(void *context, const void *data, size_t size);

/* Cleans an input of input_size bytes read through read into write. The
 * output is written as it is made, in order; memory stays bounded (about a
 * megabyte) whatever the size. The input must not change meanwhile. */
VANTELLE_API vantelle_status vantelle_clean_stream(const vantelle_options *options, vantelle_read_fn read,
                                                   void *read_context, vantelle_uint64 input_size,
                                                   vantelle_write_fn write, void *write_context, char **message);

/* --- inspecting ----------------------------------------------------------- */

/* What cleaning the file at path would do, as a JSON object (UTF-8, freed
 * with vantelle_free): the format, what would be removed (label, offset,
 * size), kept or written, and what the image gives away. Nothing is
 * written. When the file cannot be cleaned the object says so ("outcome":
 * "failed", "error", "reason") and the call returns the matching status. */
VANTELLE_API vantelle_status vantelle_inspect_file(const vantelle_options *options, const char *path, char **json,
                                                   char **message);
/* The same for size bytes at data; the object's path is "". */
VANTELLE_API vantelle_status vantelle_inspect_buffer(const vantelle_options *options, const void *data, size_t size,
                                                     char **json, char **message);

#ifdef __cplusplus
}
#endif

#endif
