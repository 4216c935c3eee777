/* Faults injected into a program of the package started by the tests, as a
 * library preloaded into it (LD_PRELOAD; see fault_env() in process.h). Each
 * fault is switched on by an environment variable:
 *   EM_FAULT_NO_TEMP=n      from the n-th attempt on (1 = the first), no
 *                           new temporary file can be made: an unnamed file
 *                           (O_TMPFILE) and any O_EXCL creation of a name
 *                           ending in ".###" fail with EACCES, as in a
 *                           directory the run may not write;
 *   EM_FAULT_NO_SCRATCH=1   the same for the scratch files: an unnamed file
 *                           of mode 0600 (the mode only they are made with)
 *                           and O_EXCL creations of names ending in ".$$$";
 *   EM_FAULT_NO_UNNAMED=1   the file system has no unnamed files: every
 *                           O_TMPFILE open fails with EOPNOTSUPP;
 *   EM_FAULT_KILL_AT_RENAME=n  the process kills itself with SIGKILL just
 *                           before its n-th rename (1 = the first).
 * Kept apart from the library (and named .cpp, out of the support glob): it
 * only stands between the program and the C library. */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <cstring>
#include <unistd.h>

namespace {

int renames_seen;
int temporaries_seen;

bool switched_on(const char *name) {
  const char *set = getenv(name);
  return set != NULL && *set != '\0';
}

bool ends_with(const char *path, const char *suffix) {
  const size_t n = strlen(path), m = strlen(suffix);
  return n >= m && std::strcmp(path + n - m, suffix) == 0;
}

bool no_temp(const char *path, int flags, mode_t mode) {
  const bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  const bool scratch = unnamed ? (mode & 0777) == 0600
                               : exclusive && ends_with(path, ".$$$");
  if (switched_on("EM_FAULT_NO_TEMP") && !scratch &&
      (unnamed || (exclusive && ends_with(path, ".###"))))
    return ++temporaries_seen >= atoi(getenv("EM_FAULT_NO_TEMP"));
  return switched_on("EM_FAULT_NO_SCRATCH") && scratch;
}

mode_t mode_argument(int flags, va_list args) {
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
    return static_cast<mode_t>(va_arg(args, int));
  return 0;
}

}  // namespace

namespace {

// open() and open64() alike: the faults first, then the real call.
int open_with_faults(const char *real_name, const char *path, int flags,
                     mode_t mode) {
  if (no_temp(path, flags, mode)) {
    errno = EACCES;
    return -1;
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && switched_on("EM_FAULT_NO_UNNAMED")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int (*real)(const char *, int, ...) =
      (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, real_name);
  return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_with_faults("open", path, flags, mode);
}

extern "C" int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_with_faults("open64", path, flags, mode);
}

extern "C" int rename(const char *from, const char *to) {
  const char *at = getenv("EM_FAULT_KILL_AT_RENAME");
  if (at != NULL && ++renames_seen == atoi(at)) raise(SIGKILL);
  int (*real)(const char *, const char *) =
      (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}
