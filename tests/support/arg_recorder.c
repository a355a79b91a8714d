/* A program for the process tests: writes its argument vector (argv[0]
 * included, each argument followed by a NUL byte) to the file named by
 * $TESSALOOM_ARG_RECORD, through a temporary file and a rename, so the file
 * appears complete or not at all.  Also records whether descriptor 3 and up
 * were open (a line "open-fds N" after the arguments).
 * With $TESSALOOM_ARG_HOLD naming a file, it then stays alive while that file
 * exists (at most a minute), so a test can see it as a running child without
 * racing its end.
 * With $TESSALOOM_ARG_EXIT set, it ends with that status instead of 0, as a
 * program that fails after it started. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <fcntl.h>
#include <time.h>

int main(int argc, char** argv) {
    const char* path = getenv("TESSALOOM_ARG_RECORD");
    if (!path) return 2;
    int open_fds = 0;
    for (int fd = 3; fd < 256; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++open_fds;
    char temp[4096];
    snprintf(temp, sizeof temp, "%s.part", path);
    FILE* f = fopen(temp, "wb");
    if (!f) return 3;
    for (int i = 0; i < argc; ++i) fwrite(argv[i], 1, strlen(argv[i]) + 1, f);
    fprintf(f, "open-fds %d", open_fds);
    if (fclose(f) != 0) return 4;
    if (rename(temp, path) != 0) return 5;
    const char* hold = getenv("TESSALOOM_ARG_HOLD");
    if (hold) {
        const struct timespec tick = {0, 10 * 1000 * 1000};
        for (int i = 0; i < 6000 && access(hold, F_OK) == 0; ++i) nanosleep(&tick, NULL);
    }
    const char* status = getenv("TESSALOOM_ARG_EXIT");
    return status ? atoi(status) : 0;
}
