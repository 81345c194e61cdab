package com.halvex.zelmox.ep.providers;

/**
 * The network interfaces of this machine and their traffic counters. {@link #getNetworkInterfaces}
 * reads the kernel's interface list afresh and keeps it; the queries answer from what the latest
 * call kept, by interface name, so their values change only with the next call.
 */
public class QZRNetworkInterface {
    static {
        System.loadLibrary("QZRNetworkInterface");
    }

    /** The interface names, the kernel's last-listed first; null when the list cannot be read. */
    public native String[] getNetworkInterfaces();

    /** "LOOPBACK", "ETHERNET", "TOKENRING" or "UNSUPPORTED"; null for a name not listed. */
    public native String getType(String ifaceName);

    /** "UP_RUNNING", "UP_NOTRUNNING" or "DOWN"; null for a name not listed. */
    public native String getStatus(String ifaceName);

    /** Packets received; -1 for a name not listed. */
    public native long getInPackets(String ifaceName);

    /** Bytes received; -1 for a name not listed or a kernel that counts no bytes. */
    public native long getInBytes(String ifaceName);

    /** Bytes sent; -1 for a name not listed or a kernel that counts no bytes. */
    public native long getOutBytes(String ifaceName);

    /** Receive errors; -1 for a name not listed. */
    public native long getInPacketsErr(String ifaceName);

    /** Packets sent; -1 for a name not listed. */
    public native long getOutPackets(String ifaceName);

    /** Transmit errors; -1 for a name not listed. */
    public native long getOutPacketsErr(String ifaceName);

    /** Collisions; -1 for a name not listed. */
    public native long getCollisions(String ifaceName);
}
