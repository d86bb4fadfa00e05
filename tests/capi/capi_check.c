/* libvantelle used from C, as any program would: built only from what the
 * installed vantelle.pc (or find_package(Vantelle)) gives. run-capi-test.sh
 * drives it and compares what it writes with vantelle-clean's output.
 *
 *   capi_check [--keep=all] clean MODE OUTDIR FILE...
 *       cleans each FILE through MODE (buffer, file, fd, stream) into
 *       OUTDIR/N (N its place, from 1), and prints "N STATUS" per file
 *   capi_check inspect FILE        prints vantelle_inspect_file's JSON
 *   capi_check inspect-buffer FILE prints vantelle_inspect_buffer's JSON
 *   capi_check errors JPEG DAMAGED FOLDER  the failure codes and messages
 *       (FOLDER: an empty folder to write into)
 *   capi_check threads FILE EXPECTED  threads cleaning at once
 * Exit status 0 when every check held. */
/* pread, pthreads: POSIX.1-2008. */
#define _POSIX_C_SOURCE 200809L

#include <vantelle.h>

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Failed checks so far; each command turns it into the exit status. It has no lock, so only the
   main thread may use CHECK; clean_many counts in its own job instead. */
static int failures = 0;

/* Reports and goes on, so one run can show several failures. The condition is evaluated once, and
   the message arguments only when it fails. The do/while makes it a single statement, which lets
   it be the body of a loop without braces. */
#define CHECK(condition, ...)                                              \
    do {                                                                   \
        if (!(condition)) {                                                \
            fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #condition); \
            fprintf(stderr, __VA_ARGS__);                                  \
            fprintf(stderr, "\n");                                         \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

/* Returns the whole file in a malloc buffer that the caller releases with free, or NULL. When the
   file cannot be opened *size is not touched, so callers set it to 0 first. */
static unsigned char *read_file(const char *path, size_t *size)
{
    FILE *file = fopen(path, "rb");
    unsigned char *data = NULL;
    long length;
    if (!file)
        return NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) >= 0 && fseek(file, 0, SEEK_SET) == 0) {
        /* The extra byte keeps the request above 0, since malloc(0) may return NULL and an empty
           file would then look like a failure. */
        data = malloc((size_t)length + 1);
        if (data && fread(data, 1, (size_t)length, file) != (size_t)length) {
            free(data);
            data = NULL;
        }
        *size = (size_t)length;
    }
    fclose(file);
    return data;
}

static int write_file(const char *path, const void *data, size_t size)
{
    FILE *file = fopen(path, "wb");
    int ok;
    if (!file)
        return 0;
    ok = fwrite(data, 1, size, file) == size;
    /* fclose stands first so that the file is closed even after a short write. Its result counts
       too, because buffered bytes may fail to reach the disk only then. */
    return fclose(file) == 0 && ok;
}

/* The read callback over a file descriptor; the write callback into a FILE. */
static long long read_at(void *context, unsigned long long offset, void *buffer, size_t size)
{
    const int fd = *(const int *)context;
    /* Short answers on purpose: the library must ask again. */
    if (size > 4096)
        size = 4096;
    /* pread takes the offset with each call and leaves the descriptor's position alone, which
       suits reads at any offset. Its results already fit the callback's contract: 0 at the end, -1
       on failure. */
    return (long long)pread(fd, buffer, size, (off_t)offset);
}

/* The context of write_to. Whoever sets it up opens the file and closes it after the cleaning. */
struct sink {
    FILE *file;
    size_t calls;
};

/* Goes through stdio, so a write error may stay hidden in the buffer until a flush; callers that
   must see it have to check fclose or turn buffering off. */
static int write_to(void *context, const void *data, size_t size)
{
    struct sink *sink = context;
    ++sink->calls;
    return fwrite(data, 1, size, sink->file) == size ? 0 : 1;
}

/* Cleans one file through the chosen call and returns the library's status, or a read or write
   status when the test's own file work fails. The modes should give the same bytes for the same
   input, as they differ only in how the data gets in and out. */
static vantelle_status clean_one(const vantelle_options *options, const char *mode, const char *input,
                                 const char *output, char **message)
{
    /* Stays in place when mode matches none of the names below, so a mistyped mode is reported as
       a failure. */
    vantelle_status status = VANTELLE_E_INTERNAL;
    if (strcmp(mode, "buffer") == 0) {
        size_t size = 0, cleaned_size = 0;
        void *cleaned = NULL;
        unsigned char *data = read_file(input, &size);
        if (!data)
            return VANTELLE_E_READ;
        status = vantelle_clean_buffer(options, data, size, &cleaned, &cleaned_size, message);
        if (status == VANTELLE_OK && !write_file(output, cleaned, cleaned_size))
            status = VANTELLE_E_WRITE;
        CHECK(status == VANTELLE_OK || cleaned == NULL, "a failed clean handed out a buffer");
        /* The two buffers have different owners: cleaned comes from the library and needs
           vantelle_free, data comes from read_file and needs free. After a failure cleaned is
           NULL, which vantelle_free allows. */
        vantelle_free(cleaned);
        free(data);
    } else if (strcmp(mode, "file") == 0) {
        status = vantelle_clean_file(options, input, output, message);
    } else if (strcmp(mode, "fd") == 0) {
        const int in = open(input, O_RDONLY);
        const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        status = vantelle_clean_fd(options, in, out, message);
        /* Seeking by 0 from the current position only asks where it is. The descriptor was just
           opened at 0, so any other answer means that the library used its position. */
        CHECK(lseek(in, 0, SEEK_CUR) == 0, "the input descriptor moved");
        close(in);
        close(out);
    } else if (strcmp(mode, "stream") == 0) {
        struct stat st;
        struct sink sink;
        int in = open(input, O_RDONLY);
        sink.file = fopen(output, "wb");
        sink.calls = 0;
        if (in < 0 || !sink.file || fstat(in, &st) != 0)
            return VANTELLE_E_READ;
        status = vantelle_clean_stream(options, read_at, &in, (unsigned long long)st.st_size, write_to, &sink,
                                       message);
        close(in);
        /* The last buffered bytes are written here, so a full disk may show only now. An earlier
           failure keeps its own status, which says more. */
        if (fclose(sink.file) != 0 && status == VANTELLE_OK)
            status = VANTELLE_E_WRITE;
    }
    /* The descriptor and stream calls write while they clean, so a failure can leave part of an
       image behind. */
    if (status != VANTELLE_OK)
        remove(output);
    return status;
}

/* Cleans the files in turn and does not stop at a failure. A status other than VANTELLE_OK does
   not fail the run by itself: it is printed for the caller to judge, and only a broken CHECK
   changes the exit status. */
static int run_clean(int keep_all, const char *mode, const char *outdir, int count, char **files)
{
    vantelle_options *options = vantelle_options_new();
    int i;
    if (keep_all) {
        /* VANTELLE_OPT_REPLACE is left out, so file mode refuses an OUTDIR/N that already exists.
           The loop bound below must follow the length of this list. */
        vantelle_option all[] = {VANTELLE_OPT_KEEP_ORIENTATION, VANTELLE_OPT_KEEP_COLOUR, VANTELLE_OPT_KEEP_HDR,
                                 VANTELLE_OPT_KEEP_DATE, VANTELLE_OPT_KEEP_CREDIT, VANTELLE_OPT_KEEP_MOTION};
        for (i = 0; i < 6; ++i)
            CHECK(vantelle_options_set(options, all[i], 1) == VANTELLE_OK, "option %d", (int)all[i]);
    }
    for (i = 0; i < count; ++i) {
        char output[4096];
        /* Starts as NULL for each file, so that a message from the file before cannot be taken for
           this one's. */
        char *message = NULL;
        vantelle_status status;
        snprintf(output, sizeof output, "%s/%d", outdir, i + 1);
        status = clean_one(options, mode, files[i], output, &message);
        /* Tests both directions of the contract: success leaves no message, and failure must give
           one. */
        CHECK((status == VANTELLE_OK) == (message == NULL), "%s: message %s with status %d", files[i],
              message ? message : "(none)", (int)status);
        /* A damaged third file prints "3 3": its place, then VANTELLE_E_DAMAGED. */
        printf("%d %d\n", i + 1, (int)status);
        vantelle_free(message);
    }
    vantelle_options_free(options);
    return failures == 0 ? 0 : 1;
}

/* Inspects with the default options. As in run_clean, a failure status is only reported; what must
   hold is that JSON came back, since the library describes failures in it too. */
static int run_inspect(const char *path, int buffer)
{
    char *json = NULL, *message = NULL;
    vantelle_status status;
    if (buffer) {
        size_t size = 0;
        unsigned char *data = read_file(path, &size);
        status = vantelle_inspect_buffer(NULL, data, size, &json, &message);
        free(data);
    } else {
        status = vantelle_inspect_file(NULL, path, &json, &message);
    }
    CHECK(json != NULL, "no JSON for %s", path);
    /* CHECK does not stop the run, so NULL can get this far, and printf must not be given it for
       %s. */
    if (json)
        printf("%s\n", json);
    /* Goes to standard error, so that standard output holds nothing but the JSON. */
    fprintf(stderr, "%d %s\n", (int)status, message ? message : "");
    vantelle_free(json);
    vantelle_free(message);
    return failures == 0 ? 0 : 1;
}

/* Every failure has its code and its words; no call takes a NULL it cannot use. */
static int run_errors(const char *jpeg, const char *damaged, const char *folder)
{
    char missing[4096], output[4096];
    static const char text[] = "hello, not an image";
    void *out = NULL;
    /* Not 0 on purpose: the check after the first call can then tell that the library itself
       cleared it. */
    size_t out_size = 7;
    char *message = NULL;
    vantelle_options *options = vantelle_options_new();
    size_t size = 0;
    unsigned char *data = read_file(jpeg, &size);

    /* sizeof counts the closing NUL, so 20 - 1 passes the 19 letters of the text. */
    CHECK(vantelle_clean_buffer(NULL, text, sizeof text - 1, &out, &out_size, &message) == VANTELLE_E_NOT_IMAGE,
          "text");
    CHECK(out == NULL && out_size == 0, "text gave an output");
    /* Compares only the first 15 characters, the length of the quoted text, so the rest of the
       message may change freely. */
    CHECK(message && strncmp(message, "not a JPEG, PNG", 15) == 0, "message %s", message ? message : "(null)");
    vantelle_free(message);
    /* vantelle_free cannot clear the caller's pointer. Without this, a call that failed to set
       message would leave the old address to be read and freed again. */
    message = NULL;

    /* Cut inside its first segment, which then runs past the end. */
    CHECK(vantelle_clean_buffer(NULL, data, 30, &out, &out_size, &message) == VANTELLE_E_DAMAGED,
          "a JPEG cut short");
    CHECK(message && strncmp(message, "damaged: ", 9) == 0, "message %s", message ? message : "(null)");
    vantelle_free(message);
    message = NULL;

    snprintf(missing, sizeof missing, "%s/missing.jpg", folder);
    snprintf(output, sizeof output, "%s/damaged-out.jpg", folder);
    CHECK(vantelle_clean_file(NULL, damaged, output, &message) == VANTELLE_E_DAMAGED, "damaged file: %s",
          message ? message : "");
    /* The output goes through a temporary file that is renamed only at the end, so a failed
       cleaning must leave nothing under the final name. */
    CHECK(access(output, F_OK) != 0, "a damaged file left an output");
    vantelle_free(message);
    message = NULL;
    CHECK(vantelle_clean_file(NULL, missing, NULL, &message) == VANTELLE_E_NOT_FOUND, "missing file");
    CHECK(message && strcmp(message, "not found") == 0, "message %s", message ? message : "(null)");
    vantelle_free(message);

    /* NULL arguments, and a NULL message pointer, which every call allows. */
    CHECK(vantelle_clean_buffer(NULL, NULL, 10, &out, &out_size, NULL) == VANTELLE_E_BAD_ARGUMENT, "NULL data");
    /* Here and in the next check data and size are good, so the one NULL is the only ground for
       refusal. */
    CHECK(vantelle_clean_buffer(NULL, data, size, NULL, &out_size, NULL) == VANTELLE_E_BAD_ARGUMENT, "NULL out");
    CHECK(vantelle_clean_buffer(NULL, data, size, &out, NULL, NULL) == VANTELLE_E_BAD_ARGUMENT, "NULL size");
    CHECK(vantelle_clean_file(NULL, NULL, NULL, NULL) == VANTELLE_E_BAD_ARGUMENT, "NULL path");
    CHECK(vantelle_clean_fd(NULL, -1, 1, NULL) == VANTELLE_E_BAD_ARGUMENT, "negative descriptor");
    /* write_to would follow its NULL context if it were called, so the library has to refuse
       before it writes anything. */
    CHECK(vantelle_clean_stream(NULL, NULL, NULL, 0, write_to, NULL, NULL) == VANTELLE_E_BAD_ARGUMENT,
          "NULL reader");
    CHECK(vantelle_inspect_file(NULL, jpeg, NULL, NULL) == VANTELLE_E_BAD_ARGUMENT, "NULL json");
    CHECK(vantelle_inspect_buffer(NULL, NULL, 3, NULL, NULL) == VANTELLE_E_BAD_ARGUMENT, "NULL buffer");
    /* The calls above were given no message pointer, so this still held the address freed before
       them. */
    message = NULL;
    CHECK(vantelle_clean_file(NULL, NULL, NULL, &message) == VANTELLE_E_BAD_ARGUMENT && message != NULL,
          "no message for a NULL path");
    vantelle_free(message);

    /* Options: unknown ones refused, known ones read back. */
    CHECK(vantelle_options_set(options, (vantelle_option)99, 1) == VANTELLE_E_BAD_ARGUMENT, "unknown option");
    CHECK(vantelle_options_set(NULL, VANTELLE_OPT_KEEP_HDR, 1) == VANTELLE_E_BAD_ARGUMENT, "NULL options");
    /* Has to come before the set below, while the option still has its default. */
    CHECK(vantelle_options_get(options, VANTELLE_OPT_KEEP_DATE) == 0, "default");
    CHECK(vantelle_options_set(options, VANTELLE_OPT_KEEP_DATE, 5) == VANTELLE_OK, "set");
    /* 5 was set but 1 is read back: the library keeps on or off, not the number given. */
    CHECK(vantelle_options_get(options, VANTELLE_OPT_KEEP_DATE) == 1, "read back");
    CHECK(vantelle_options_get(options, (vantelle_option)99) == -1, "unknown read");

    /* A reader that fails, a writer that refuses. */
    {
        int in = open(jpeg, O_RDONLY);
        /* pread on descriptor -1 fails and returns -1, which read_at passes on as the negative
           answer that means a failed read. */
        int bad = -1;
        struct sink sink;
        /* A Linux device that refuses every write as if the disk were full. */
        sink.file = fopen("/dev/full", "wb");
        sink.calls = 0;
        CHECK(vantelle_clean_stream(NULL, read_at, &bad, size, write_to, &sink, NULL) == VANTELLE_E_READ,
              "failing reader");
        /* Without a buffer each fwrite reaches the device at once, so write_to sees the error and
           can return 1. With one, small writes would seem to succeed and the error would come only
           at fclose. */
        setvbuf(sink.file, NULL, _IONBF, 0);
        CHECK(vantelle_clean_stream(NULL, read_at, &in, size, write_to, &sink, NULL) == VANTELLE_E_WRITE,
              "refusing writer");
        fclose(sink.file);
        close(in);
    }

    CHECK(strcmp(vantelle_strerror(VANTELLE_E_DAMAGED), "damaged") == 0, "strerror");
    /* A number outside the enum must still give words, since callers may print the result
       unchecked. */
    CHECK(vantelle_strerror((vantelle_status)1234) != NULL, "strerror of an unknown status");
    CHECK(strlen(vantelle_version()) > 0, "version");
    vantelle_options_free(options);
    free(data);
    return failures == 0 ? 0 : 1;
}

/* What one thread works on. The pointers are borrowed from run_threads and shared by all jobs,
   which only read through them; mismatches belongs to the one thread, so no lock is needed. */
struct job {
    const unsigned char *data;
    size_t size;
    const unsigned char *expected;
    size_t expected_size;
    const vantelle_options *options;
    int mismatches;
};

/* Thread body: cleans the same bytes 25 times and counts the results that differ. With 8 threads
   that makes 200 cleanings, many of them overlapping, which gives hidden shared state in the
   library a chance to show. */
static void *clean_many(void *argument)
{
    struct job *job = argument;
    int i;
    for (i = 0; i < 25; ++i) {
        void *out = NULL;
        size_t out_size = 0;
        char *message = NULL;
        /* The order matters: out is looked at only after success, and memcmp runs only when the
           sizes agree, so it cannot read past the end of either buffer. */
        if (vantelle_clean_buffer(job->options, job->data, job->size, &out, &out_size, &message) != VANTELLE_OK
            || out_size != job->expected_size || memcmp(out, job->expected, out_size) != 0)
            ++job->mismatches;
        vantelle_free(out);
        vantelle_free(message);
    }
    return NULL;
}

/* Cleans one input in several threads and compares each result with the file at expected_path,
   which must hold the output for the default options, as none are set here. */
static int run_threads(const char *input, const char *expected_path)
{
    /* An enum constant is a constant expression in C, so the arrays below have a fixed size; a
       const int would make them variable-length arrays. */
    enum { Threads = 8 };
    pthread_t threads[Threads];
    struct job jobs[Threads];
    size_t size = 0, expected_size = 0;
    unsigned char *data = read_file(input, &size);
    unsigned char *expected = read_file(expected_path, &expected_size);
    vantelle_options *options = vantelle_options_new(); /* one, shared by every thread */
    int i;
    for (i = 0; i < Threads; ++i) {
        /* The job is filled in completely before pthread_create, because the thread may start
           reading it at once. */
        jobs[i].data = data;
        jobs[i].size = size;
        jobs[i].expected = expected;
        jobs[i].expected_size = expected_size;
        jobs[i].options = options;
        jobs[i].mismatches = 0;
        CHECK(pthread_create(&threads[i], NULL, clean_many, &jobs[i]) == 0, "thread %d", i);
    }
    for (i = 0; i < Threads; ++i) {
        /* The join makes the thread's count visible here. It must also come before the frees below
           and before the return, as the threads use those buffers and the jobs on this stack. */
        pthread_join(threads[i], NULL);
        CHECK(jobs[i].mismatches == 0, "thread %d: %d outputs differ", i, jobs[i].mismatches);
    }
    vantelle_options_free(options);
    free(data);
    free(expected);
    return failures == 0 ? 0 : 1;
}

/* Picks the command by its name and its exact number of arguments; only clean takes a varying
   number. */
int main(int argc, char **argv)
{
    int keep_all = 0;
    if (argc > 1 && strcmp(argv[1], "--keep=all") == 0) {
        keep_all = 1;
        /* Drops the option so that the command is argv[1] again and the tests below need no second
           form. For "capi_check --keep=all clean fd out a.jpg b.jpg" argc goes from 7 to 6, and
           run_clean gets 6 - 4 = 2 files from argv[4] on. */
        ++argv;
        --argc;
    }
    if (argc >= 4 && strcmp(argv[1], "clean") == 0)
        return run_clean(keep_all, argv[2], argv[3], argc - 4, argv + 4);
    if (argc == 3 && strcmp(argv[1], "inspect") == 0)
        return run_inspect(argv[2], 0);
    if (argc == 3 && strcmp(argv[1], "inspect-buffer") == 0)
        return run_inspect(argv[2], 1);
    if (argc == 5 && strcmp(argv[1], "errors") == 0)
        return run_errors(argv[2], argv[3], argv[4]);
    if (argc == 4 && strcmp(argv[1], "threads") == 0)
        return run_threads(argv[2], argv[3]);
    fprintf(stderr, "usage: see the head of capi_check.c\n");
    /* Differs from the 1 of a failed check, so a script can tell a wrong call from a failed test. */
    return 2;
}
