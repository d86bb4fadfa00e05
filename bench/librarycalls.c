/* Calls per second of vantelle_clean_buffer on one file held in memory:
 * the library's cost per call without a process or a file system.
 *   librarycalls FILE SECONDS
 * Prints "C vantelle_clean_buffer: N calls in S s, R calls/s". */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <vantelle.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE SECONDS\n", argv[0]);
        return 2;
    }
    FILE *file = fopen(argv[1], "rb");
    if (!file || fseek(file, 0, SEEK_END) != 0) {
        perror(argv[1]);
        return 1;
    }
    long size = ftell(file);
    rewind(file);
    unsigned char *data = malloc(size > 0 ? (size_t)size : 1);
    if (size < 0 || !data || fread(data, 1, (size_t)size, file) != (size_t)size) {
        perror(argv[1]);
        return 1;
    }
    fclose(file);
    const double seconds = atof(argv[2]);
    long calls = 0;
    const double started = now();
    double elapsed = 0;
    do {
        void *output = NULL;
        size_t output_size = 0;
        char *message = NULL;
        if (vantelle_clean_buffer(NULL, data, (size_t)size, &output, &output_size, &message) != VANTELLE_OK) {
            fprintf(stderr, "%s: %s\n", argv[1], message);
            return 1;
        }
        vantelle_free(output);
        ++calls;
        elapsed = now() - started;
    } while (elapsed < seconds);
    printf("C vantelle_clean_buffer: %ld calls in %.2f s, %.0f calls/s\n", calls, elapsed, (double)calls / elapsed);
    free(data);
    return 0;
}
