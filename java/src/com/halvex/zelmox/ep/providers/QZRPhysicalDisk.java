package com.halvex.zelmox.ep.providers;

/**
 * Per-disk transfer rates, operation rates and busy percentages, worked out from two samples of
 * the kernel's disk I/O counters.
 *
 * <p>A refresh ({@link #fetchDiskInfo} or {@link #getPhysicalDisks}) samples the disks when at
 * least 11 seconds have passed since the latest sample; the getters answer from the changes
 * between the two latest samples. Until two samples exist, and over a period the clock cannot
 * measure, every getter answers -1. An unknown disk, or a null name, gives 0.
 */
public class QZRPhysicalDisk {
    static {
        System.loadLibrary("QZRPhysicalDisk");
    }

    /** Samples the disks if the latest sample is more than ten seconds old. */
    public native void fetchDiskInfo();

    /** Refreshes as {@link #fetchDiskInfo} does and lists the disks of the latest sample in order. */
    public native String[] getPhysicalDisks();

    /** Bytes read per second. */
    public native float getDiskReadBytesSec(String disk);

    /** Bytes written per second. */
    public native float getDiskWriteBytesSec(String disk);

    /** Bytes read and written per second. */
    public native float getDiskTotalBytesSec(String disk);

    /** Read operations per second. */
    public native float getNumDiskReadsSec(String disk);

    /** Write operations per second. */
    public native float getNumDiskWritesSec(String disk);

    /** Read and write operations per second. */
    public native float getNumDiskXfersSec(String disk);

    /** Percentage of the time the disk was busy. */
    public native float getPercentDiskTime(String disk);

    /** The busy percentage's share of reading, by bytes moved. */
    public native float getPercentDiskReadTime(String disk);

    /** The busy percentage's share of writing, by bytes moved. */
    public native float getPercentDiskWriteTime(String disk);

    /** Bytes moved per operation. */
    public native float getAvgDiskBytesXfer(String disk);

    /** Busy seconds per operation. */
    public native float getAvgDiskSecXfer(String disk);
}
