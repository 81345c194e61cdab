package com.halvex.zelmox.ep.providers;

import java.util.TreeMap;

/** The process table of this machine, read afresh from /proc by every call of getProcesses. */
public class QZRProcess {
    static {
        System.loadLibrary("QZRProcess");
    }

    /** The table of the last walk, by process ID; each walk puts a new map here. */
    private TreeMap<Integer, ProcData> processes = new TreeMap<>();

    /**
     * Walks /proc and replaces the table with a new map holding one filled ProcData per process
     * that could be read. An exception a lookup or a ProcData setter raises ends the walk and is
     * thrown here; the table then holds what the walk had put into it.
     */
    public native void getProcesses();

    /** Always 1; the machine's processor count is not consulted. */
    public native int getNumProcessors();

    /** The table of the last walk (empty before the first). */
    public TreeMap<Integer, ProcData> getProcessMap() {
        return processes;
    }
}
