package com.halvex.zelmox.ep.providers;

/** Physical memory, swap space and paging counters of this machine, read afresh on every call. */
public class QZRMemory {
    static {
        System.loadLibrary("QZRMemory");
    }

    public native void initialize();

    /** Always 0: every figure is read when it is asked for. */
    public native int refresh();

    /** Cumulative pages read in since boot, as the kernel counts them; -1 when unknown. */
    public native long getPageIns();

    /** Cumulative pages written out since boot, as the kernel counts them; -1 when unknown. */
    public native long getPageOuts();

    /** Physical memory plus swap space, in bytes; -1 on failure. */
    public native long getTotalVirtualStorage();

    /** Memory and swap in use, less buffers and page cache, in bytes; -1 on failure. */
    public native long getUsedVirtualStorage();

    /** Free memory, buffers, page cache and free swap, in bytes; -1 on failure. */
    public native long getAvailVirtualStorage();

    public native long getTotalSwapSpace();

    public native long getUsedSwapSpace();

    public native long getAvailSwapSpace();
}
