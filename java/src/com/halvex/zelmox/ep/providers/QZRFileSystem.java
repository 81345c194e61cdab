package com.halvex.zelmox.ep.providers;

/**
 * The mounted file systems of this machine and their capacity, read afresh on every call.
 *
 * <p>A mount point travels as the bytes of its path, as the kernel has it: {@link #getMountPoints}
 * lists them, and each capacity method takes one back. A path inside a mounted file system that is
 * not itself a mount point answers for the file system that holds it.
 */
public class QZRFileSystem {
    static {
        System.loadLibrary("QZRFileSystem");
    }

    /**
     * The mount points of the real file systems (pseudo and memory-backed types, the device "none"
     * and remote host:path devices left out), last mounted first; null when the mount table
     * cannot be read.
     */
    public native byte[][] getMountPoints();

    /** Size of the file system in kilobytes of 1024 bytes; -1.0 on failure. */
    public native double getTotalKBytes(byte[] mountPoint);

    /** Kilobytes in use (not free, counting the blocks reserved for the superuser); -1.0 on failure. */
    public native double getUsedKBytes(byte[] mountPoint);

    /** Kilobytes available to unprivileged users; -1.0 on failure. */
    public native double getAvailKBytes(byte[] mountPoint);

    /** Number of inodes; -1.0 on failure. */
    public native double getTotalInodeNumber(byte[] mountPoint);

    /** Inodes in use; -1.0 on failure. */
    public native double getUsedInodeNumber(byte[] mountPoint);

    /** Inodes available to unprivileged users; -1.0 on failure. */
    public native double getAvailInodeNumber(byte[] mountPoint);
}
