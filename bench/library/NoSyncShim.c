/* Makes fsync and fdatasync no-ops for the tag-writing benchmark's measure of the syncs' share. */
int fsync(int fd) {
    (void)fd;
    return 0;
}
int fdatasync(int fd) {
    (void)fd;
    return 0;
}
