package com.halvex.zelmox.ep.providers;

/** One process as the process library reads it from its files under /proc. */
public class ProcData {
    static {
        System.loadLibrary("QZRProcess");
    }

    private int pid;
    private String name = "";
    private String basename = "";
    private String arguments = "";
    private String terminal = "";
    private String status = "";
    private int ppid;
    private int tty;
    private int uid;
    private int gid;
    private int egid;
    private int euid;
    private float percentProcessorTime;
    private int memUsed;

    /**
     * The target of the descriptor-2 link of the process whose ID is the low 32 bits of pid: a
     * terminal device, a file or a pipe; an empty string when it cannot be read.
     */
    public native String getTerminal(long pid);

    public int getPid() {
        return pid;
    }

    public void setPid(int pid) {
        this.pid = pid;
    }

    /** The command line, or the status name when the command line is empty. */
    public String getName() {
        return name;
    }

    public void setName(String name) {
        this.name = name;
    }

    /** The short program name the kernel keeps. */
    public String getBasename() {
        return basename;
    }

    public void setBasename(String basename) {
        this.basename = basename;
    }

    /** The command line with blanks between its arguments; empty for kernel threads and zombies. */
    public String getArguments() {
        return arguments;
    }

    public void setArguments(String arguments) {
        this.arguments = arguments;
    }

    /** The target of the descriptor-2 link as the walk read it, or empty. */
    public String getTerminal() {
        return terminal;
    }

    public void setTerminal(String terminal) {
        this.terminal = terminal;
    }

    /** Running, Waiting, Stopped, Ready, Zombie or Unsupported. */
    public String getStatus() {
        return status;
    }

    public void setStatus(String status) {
        this.status = status;
    }

    public int getPpid() {
        return ppid;
    }

    public void setPpid(int ppid) {
        this.ppid = ppid;
    }

    /** The process ID again: no terminal number is read. */
    public int getTty() {
        return tty;
    }

    public void setTty(int tty) {
        this.tty = tty;
    }

    /** The real user ID (its 32 bits: read an ID past 2^31 with Integer.toUnsignedLong). */
    public int getUid() {
        return uid;
    }

    public void setUid(int uid) {
        this.uid = uid;
    }

    /** The real group ID. */
    public int getGid() {
        return gid;
    }

    public void setGid(int gid) {
        this.gid = gid;
    }

    /** The effective group ID. */
    public int getEgid() {
        return egid;
    }

    public void setEgid(int egid) {
        this.egid = egid;
    }

    /** The effective user ID. */
    public int getEuid() {
        return euid;
    }

    public void setEuid(int euid) {
        this.euid = euid;
    }

    /**
     * The process's user and system ticks over the system's tick total, times the uptime in
     * milliseconds; -1 when it could not be worked out.
     */
    public float getPercentProcessorTime() {
        return percentProcessorTime;
    }

    public void setPercentProcessorTime(float percentProcessorTime) {
        this.percentProcessorTime = percentProcessorTime;
    }

    /** Virtual memory size in kilobytes; 0 for a process without an address space. */
    public int getMemUsed() {
        return memUsed;
    }

    public void setMemUsed(int memUsed) {
        this.memUsed = memUsed;
    }

    @Override
    public String toString() {
        return "ProcData[pid=" + pid + ", name=" + name + ", basename=" + basename + ", arguments=" + arguments
                + ", terminal=" + terminal + ", status=" + status + ", ppid=" + ppid + ", tty=" + tty + ", uid="
                + uid + ", gid=" + gid + ", egid=" + egid + ", euid=" + euid + ", percentProcessorTime="
                + percentProcessorTime + ", memUsed=" + memUsed + "]";
    }
}
