// Runs a program where /dev/log is ours: in a mount namespace of its own, /dev
// is a private tmpfs that holds only null, zero and urandom of the real /dev,
// and, as MODE asks,
//   listen  a datagram socket of ours at /dev/log;
//   full    that socket with its queue filled until it refuses more;
//   absent  no /dev/log at all.
// Once the program has ended, every datagram the socket holds that another
// process sent is written to RECEIVED, one line each: the sender's process id
// (as the kernel tells it), a blank, the datagram. SIGTERM, SIGINT and SIGHUP
// are passed on to the program; the catcher ends as the program ended, by its
// exit code or by the same signal. Needs root (CAP_SYS_ADMIN); exits 125 when
// it cannot set up, and 124 with the reason when this machine offers no mount
// it may make private for its /dev (a chroot whose / and /dev are plain
// directories): then no tmpfs can go over /dev without reaching the host.
//
//   log_catcher MODE RECEIVED PROGRAM [ARGUMENT...]
//   log_catcher probe      exits 0 where it can make its /dev, 124 where not
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

static volatile pid_t child = 0;

static void PassOn(int signal) {
  if (child > 0) kill(child, signal);
}

static void Fail(const char* what) {
  fprintf(stderr, "log_catcher: %s: %s\n", what, strerror(errno));
  exit(125);
}

// Makes the mounts our /dev depends on private to our namespace, so that the
// tmpfs laid over /dev never propagates to the machine's. Where / is no mount
// point (a chroot), the mount holding /dev will do, if /dev is one.
static void MakeDevPrivate(void) {
  if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) == 0) return;
  int rootErrno = errno;
  if (mount(NULL, "/dev", NULL, MS_REC | MS_PRIVATE, NULL) == 0) return;
  fprintf(stderr,
          "log_catcher: no private mount for /dev here: neither / (%s) nor /dev (%s) is a mount "
          "point of this namespace\n",
          strerror(rootErrno), strerror(errno));
  exit(124);
}

static struct sockaddr_un LogAddress(void) {
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, "/dev/log");
  return address;
}

// A /dev of our own, so that /dev/log can be made (or left missing) without
// touching the machine's.
static void PrivateDev(void) {
  static const char* const kKept[] = {"null", "zero", "urandom"};
  int kept[3];
  char path[64];
  if (unshare(CLONE_NEWNS) != 0) Fail("unshare");
  MakeDevPrivate();
  for (int i = 0; i < 3; ++i) {
    snprintf(path, sizeof path, "/dev/%s", kKept[i]);
    kept[i] = open(path, O_PATH | O_CLOEXEC);
    if (kept[i] < 0) Fail(path);
  }
  if (mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755,size=64k") != 0) Fail("tmpfs on /dev");
  for (int i = 0; i < 3; ++i) {
    char source[64];
    snprintf(path, sizeof path, "/dev/%s", kKept[i]);
    snprintf(source, sizeof source, "/proc/self/fd/%d", kept[i]);
    int made = open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    if (made < 0) Fail(path);
    close(made);
    if (mount(source, path, NULL, MS_BIND, NULL) != 0) Fail(path);
    close(kept[i]);
  }
}

static int BindLog(void) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int on = 1;
  struct sockaddr_un address = LogAddress();
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) Fail("socket");
  if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0) Fail("bind /dev/log");
  chmod("/dev/log", 0666);
  return fd;
}

// Sends from fresh sockets until one cannot send at all: a single socket may
// run out of its own send buffer before the queue is full. The sockets stay
// open, so what they sent stays queued.
static void FillQueue(void) {
  struct sockaddr_un address = LogAddress();
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) Fail("socket");
    int sent = 0;
    while (sendto(fd, "filler", 6, MSG_DONTWAIT, (struct sockaddr*)&address, sizeof address) == 6) {
      ++sent;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) Fail("filling the queue");
    if (sent == 0) return;
  }
}

// Writes what others sent, as "PID DATAGRAM\n".
static void Drain(int fd, const char* receivedPath) {
  FILE* out = fopen(receivedPath, "w");
  if (out == NULL) Fail(receivedPath);
  for (;;) {
    char data[65536];
    char control[CMSG_SPACE(sizeof(struct ucred))];
    struct iovec iov = {data, sizeof data};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t length = recvmsg(fd, &message, MSG_DONTWAIT);
    if (length < 0) break;
    pid_t sender = 0;
    struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header != NULL && header->cmsg_type == SCM_CREDENTIALS) {
      struct ucred credentials;
      memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
      sender = credentials.pid;
    }
    if (sender == getpid()) continue;  // our own filler
    fprintf(out, "%d ", (int)sender);
    fwrite(data, 1, (size_t)length, out);
    fputc('\n', out);
  }
  fclose(out);
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "probe") == 0) {
    PrivateDev();
    return 0;
  }
  if (argc < 4) {
    fprintf(stderr, "usage: log_catcher listen|full|absent RECEIVED PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  const char* mode = argv[1];
  PrivateDev();
  int fd = -1;
  if (strcmp(mode, "absent") != 0) fd = BindLog();
  if (strcmp(mode, "full") == 0) FillQueue();
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = PassOn;
  sigemptyset(&action.sa_mask);
  static const int kPassedOn[] = {SIGTERM, SIGINT, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(kPassedOn[i], &action, NULL);
  pid_t catcher = getpid();
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // A catcher killed outright takes the program with it: nothing goes on
    // writing in a test's installation after the test has ended.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != catcher) _exit(127);
    execv(argv[3], argv + 3);
    _exit(127);
  }
  child = pid;
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  if (fd >= 0) {
    Drain(fd, argv[2]);
  } else {
    FILE* out = fopen(argv[2], "w");
    if (out != NULL) fclose(out);
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
