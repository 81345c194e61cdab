package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Locale;
import org.junit.jupiter.api.Test;

/**
 * Every native method of the six libraries, called round after round with good and bad arguments
 * mixed in (null strings and arrays, empty and unknown names, paths too long for the kernel, names
 * that are not valid UTF-8). Resident memory and open descriptors must stay flat after the first
 * rounds. QZR_SOAK_ROUNDS sets the number of rounds (default 10,000).
 */
class SoakTest {
    static final String TOO_LONG = "/" + "x".repeat(5000);
    static final String LONE_SURROGATE = "bad\uD800name";
    static final String[] NAMES = {null, "", "nosuch0", TOO_LONG, LONE_SURROGATE, "x\uD83D\uDE00", "lo", "vda"};
    static final byte[][] MOUNTS = {
        null, new byte[0], "/".getBytes(StandardCharsets.UTF_8), TOO_LONG.getBytes(StandardCharsets.UTF_8),
        {(byte) 0xFF, (byte) 0xFE}, {'/', 0, 'e', 't', 'c'}, "/nonexistent".getBytes(StandardCharsets.UTF_8),
    };

    static long rssKiB() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("\\D", ""));
        }
        return -1;
    }

    static int openDescriptors() {
        String[] fds = new File("/proc/self/fd").list();
        return fds == null ? -1 : fds.length;
    }

    /** What each open descriptor refers to, for the failure message. */
    static List<String> descriptorTargets() {
        List<String> targets = new ArrayList<>();
        String[] fds = new File("/proc/self/fd").list();
        if (fds == null) return targets;
        for (String fd : fds) {
            try {
                targets.add(fd + " -> " + Files.readSymbolicLink(Path.of("/proc/self/fd", fd)));
            } catch (IOException | UnsupportedOperationException e) {
                targets.add(fd + " (gone)");
            }
        }
        Collections.sort(targets);
        return targets;
    }

    static long sink;

    static void round(int r, QZRMemory memory, QZRProcess process, ProcData procData, QZRNetworkInterface net,
            QZRFile file, String[] fileNames, QZRFileSystem fs, QZRPhysicalDisk disk) {
        memory.initialize();
        sink += memory.refresh() + memory.getPageIns() + memory.getPageOuts() + memory.getTotalVirtualStorage()
                + memory.getUsedVirtualStorage() + memory.getAvailVirtualStorage() + memory.getTotalSwapSpace()
                + memory.getUsedSwapSpace() + memory.getAvailSwapSpace();

        process.getProcesses();
        sink += process.getNumProcessors();
        long[] pids = {ProcessHandle.current().pid(), -1, 0, Long.MAX_VALUE, 1L << 40, 999_999_999};
        String t = procData.getTerminal(pids[r % pids.length]);
        sink += t == null ? 0 : t.length();

        String[] ifaces = net.getNetworkInterfaces();
        sink += ifaces == null ? 0 : ifaces.length;
        String name = NAMES[r % NAMES.length];
        if (ifaces != null && ifaces.length > 0 && r % 2 == 0) name = ifaces[r % ifaces.length];
        String type = net.getType(name), status = net.getStatus(name);
        sink += (type == null ? 0 : 1) + (status == null ? 0 : 1) + net.getInPackets(name) + net.getInBytes(name)
                + net.getOutBytes(name) + net.getInPacketsErr(name) + net.getOutPackets(name)
                + net.getOutPacketsErr(name) + net.getCollisions(name);

        switch (r % 3) {
            case 0 -> file.describe(fileNames);
            case 1 -> file.getValues(file, null);
            default -> file.getValues(null, fileNames);
        }

        byte[][] mounts = fs.getMountPoints();
        byte[] mount = mounts != null && mounts.length > 0 && r % 2 == 0 ? mounts[r % mounts.length]
                : MOUNTS[r % MOUNTS.length];
        sink += (long) (fs.getTotalKBytes(mount) + fs.getUsedKBytes(mount) + fs.getAvailKBytes(mount)
                + fs.getTotalInodeNumber(mount) + fs.getUsedInodeNumber(mount) + fs.getAvailInodeNumber(mount));

        disk.fetchDiskInfo();
        String[] disks = disk.getPhysicalDisks();
        String d = disks != null && disks.length > 0 && r % 2 == 0 ? disks[r % disks.length] : NAMES[r % NAMES.length];
        sink += (long) (disk.getDiskReadBytesSec(d) + disk.getDiskWriteBytesSec(d) + disk.getDiskTotalBytesSec(d)
                + disk.getNumDiskReadsSec(d) + disk.getNumDiskWritesSec(d) + disk.getNumDiskXfersSec(d)
                + disk.getPercentDiskTime(d) + disk.getPercentDiskReadTime(d) + disk.getPercentDiskWriteTime(d)
                + disk.getAvgDiskBytesXfer(d) + disk.getAvgDiskSecXfer(d));
    }

    @Test
    void everyMethodTenThousandTimesStaysFlat() throws IOException {
        int rounds = Integer.parseInt(System.getenv().getOrDefault("QZR_SOAK_ROUNDS", "10000"));
        Path dir = Files.createTempDirectory("qzr-soak");
        Path small = Files.writeString(dir.resolve("small"), "123456789");
        String[] fileNames = {
            small.toString(), null, "", "/nonexistent", TOO_LONG, LONE_SURROGATE, dir.toString(), "/dev/null",
            "/proc/self/status", "/etc/passwd"
        };
        QZRMemory memory = new QZRMemory();
        QZRProcess process = new QZRProcess();
        ProcData procData = new ProcData();
        QZRNetworkInterface net = new QZRNetworkInterface();
        QZRFile file = new QZRFile();
        QZRFileSystem fs = new QZRFileSystem();
        QZRPhysicalDisk disk = new QZRPhysicalDisk();

        long[] rss = new long[4];
        int[] fds = new int[4];
        int[] at = {1, Math.min(100, rounds), Math.min(1000, rounds), rounds};
        int k = 0;
        long started = System.nanoTime();
        for (int r = 1; r <= rounds; r++) {
            round(r, memory, process, procData, net, file, fileNames, fs, disk);
            while (k < at.length && r == at[k]) {
                System.gc();
                rss[k] = rssKiB();
                fds[k] = openDescriptors();
                k++;
            }
        }
        double seconds = (System.nanoTime() - started) / 1e9;
        System.out.printf(Locale.ROOT, "soak: %d rounds in %.1f s; after round %d/%d/%d/%d: RSS %d/%d/%d/%d KiB, "
                + "descriptors %d/%d/%d/%d%n", rounds, seconds, at[0], at[1], at[2], at[3], rss[0], rss[1], rss[2],
                rss[3], fds[0], fds[1], fds[2], fds[3]);
        Files.delete(small);
        Files.delete(dir);
        // Each round calls every method, so a descriptor leaked on any path would show up hundreds of
        // times over. The JVM's own threads may hold one or two of theirs open at the moment we look
        // (class data, a compiler's or collector's file), which is no leak of ours.
        assertTrue(fds[3] - fds[0] <= 2, "open descriptors grew from " + fds[0] + " to " + fds[3] + ": "
                + descriptorTargets());
        // The JVM settles (JIT, class data) over the first rounds; after that nothing may grow.
        assertTrue(rss[3] - rss[1] < 16 * 1024, "resident memory grew by " + (rss[3] - rss[1]) + " KiB");
    }
}
