/* Calls into code of a file that it maps for execution: the fault lies in a region
   named for the file, which the backtrace service cannot read as a program (rom/truncated
   is cut short), and the report still names the file. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

int main(void)
{
  printf("region-crash: calling into rom/truncated\n");
  fflush(stdout);
  int const fd = open("rom/truncated", O_RDONLY);
  if (fd < 0)
    {
      printf("region-crash: no rom/truncated (%d)\n", errno);
      return 1;
    }
  void *const at = mmap(NULL, 4096, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
  close(fd);
  if (at == MAP_FAILED)
    {
      printf("region-crash: no mapping (%d)\n", errno);
      return 1;
    }
  /* The code stands at the header's entry, a file offset (the segment is at 0). */
  uint32_t const entry = ((uint32_t const *)at)[6];
  if (entry > 4096 - 12 || entry & 3)
    {
      printf("region-crash: entry %#lx outside the page\n", (unsigned long)entry);
      return 1;
    }
  void (*const code)(void) = (void (*)(void))((char *)at + entry);
  code();
  printf("region-crash: still running\n");
  return 0;
}
