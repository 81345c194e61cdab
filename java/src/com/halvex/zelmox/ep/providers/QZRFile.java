package com.halvex.zelmox.ep.providers;

import java.util.ArrayList;
import java.util.List;

/**
 * Owner, group, mode, size, time stamps and CRC-32 of files named by path.
 *
 * <p>{@link #getValues} calls {@link #fillData} on its target once for every name whose file exists,
 * in the order of the array; names that cannot be described (missing, no search permission on a
 * folder of the path, null) give no call. A symbolic link is described itself, not its target.
 * Subclasses may override {@code fillData} to receive the values directly.
 */
public class QZRFile {
    static {
        System.loadLibrary("QZRFile");
    }

    /** One file's attributes as the library reports them. */
    public record Attributes(
            String fileName,
            String owner,
            String group,
            String mode,
            int modeBits,
            long size,
            long atime,
            long mtime,
            long ctime,
            long crc) {}

    private final List<Attributes> collected = new ArrayList<>();

    /**
     * Describes each file of {@code fileNames} (paths in the platform's default character set)
     * through {@code target.fillData}. A null array or a null element gives no call. An exception
     * thrown by {@code fillData} ends the walk and reaches the caller.
     */
    public native void getValues(QZRFile target, String[] fileNames);

    /**
     * Receives one file's attributes.
     *
     * @param fileName the very string object of the array
     * @param owner the owner's user name, or null when the user ID has no name
     * @param group the group's name, or null when the group ID has no name
     * @param mode the ten-character mode string, such as "-rw-r--r--" or "drwxrwxrwt"
     * @param modeBits the whole st_mode: type and permission bits
     * @param size bytes
     * @param atime last access, seconds since the epoch
     * @param mtime last modification, seconds since the epoch
     * @param ctime last status change, seconds since the epoch
     * @param crc CRC-32 of the contents (0 to 4294967295) for a regular file; 0 for other kinds, for
     *     an empty or unreadable file, and for contents whose CRC-32 is 0xFFFFFFFF
     */
    public void fillData(
            String fileName,
            String owner,
            String group,
            String mode,
            int modeBits,
            long size,
            long atime,
            long mtime,
            long ctime,
            long crc) {
        collected.add(new Attributes(fileName, owner, group, mode, modeBits, size, atime, mtime, ctime, crc));
    }

    /** The attributes of those files that could be described, in the order of the names. */
    public List<Attributes> describe(String... fileNames) {
        collected.clear();
        try {
            getValues(this, fileNames);
            return List.copyOf(collected);
        } finally {
            collected.clear();
        }
    }
}
