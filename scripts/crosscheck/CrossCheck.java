import com.halvex.zelmox.ep.providers.ProcData;
import com.halvex.zelmox.ep.providers.QZRFile;
import com.halvex.zelmox.ep.providers.QZRFileSystem;
import com.halvex.zelmox.ep.providers.QZRMemory;
import com.halvex.zelmox.ep.providers.QZRNetworkInterface;
import com.halvex.zelmox.ep.providers.QZRPhysicalDisk;
import com.halvex.zelmox.ep.providers.QZRProcess;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;

/**
 * Puts each library's figures beside what the standard tools report at the same moment, and
 * marks every difference with its reason. Run by scripts/crosscheck.sh:
 *
 * <pre>
 * CrossCheck [memory] [processes] [network] [filesystems] [mount PATH] [files PATH...] [disks SCRATCH]
 * </pre>
 *
 * A mark "=" says the figures agree; "~" that they differ by what changed between the two
 * readings; "!=" a difference of definition, with its reason and, where one exists, how to get
 * the tool's figure from ours.
 */
public final class CrossCheck {
    private static final String SAME = "=";
    private static final String ROW = "  %-30s %22s  %-30s %22s  %s%n";

    private CrossCheck() {}

    public static void main(String[] args) throws Exception {
        List<String> files = new ArrayList<>();
        String scratch = null;
        String mount = null;
        List<String> parts = new ArrayList<>();
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "files" -> {
                    parts.add("files");
                    while (i + 1 < args.length && args[i + 1].startsWith("/")) files.add(args[++i]);
                }
                case "disks" -> {
                    parts.add("disks");
                    scratch = args[++i];
                }
                case "mount" -> {
                    parts.add("mount");
                    mount = args[++i];
                }
                default -> parts.add(args[i]);
            }
        }
        for (String part : parts) {
            switch (part) {
                case "memory" -> memory();
                case "processes" -> processes();
                case "network" -> network();
                case "filesystems" -> fileSystems(null);
                case "mount" -> fileSystems(mount);
                case "files" -> files(files);
                case "disks" -> disks(scratch);
                default -> throw new IllegalArgumentException("unknown part " + part);
            }
            System.out.println();
        }
    }

    // ---------------------------------------------------------------------------------------
    // Shared helpers

    /** Runs a command and gives its standard output; its standard error goes to ours. */
    static String run(String... command) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        byte[] out;
        try (InputStream in = p.getInputStream()) {
            out = in.readAllBytes();
        }
        int rc = p.waitFor();
        if (rc != 0) throw new IOException(String.join(" ", command) + " exited with " + rc);
        return new String(out, StandardCharsets.UTF_8);
    }

    static void head(String title, String tool) {
        System.out.println("== " + title + " beside " + tool + " ==");
        System.out.printf(ROW, "what", "ours", "tool", "tool's figure", "mark");
    }

    static void row(String what, Object ours, String tool, Object theirs, String mark) {
        System.out.printf(ROW, what, ours, tool, theirs, mark);
    }

    static String n(long v) {
        return String.format(Locale.ROOT, "%,d", v);
    }

    /** "=" when equal; "~ <d> changed in between" within the tolerance; the reason otherwise. */
    static String compare(long ours, long theirs, long tolerance, String reason) {
        if (ours == theirs) return SAME;
        if (Math.abs(ours - theirs) <= tolerance) return "~ " + n(theirs - ours) + " changed in between";
        return "!= " + reason;
    }

    /** The labelled numbers of /proc/meminfo, in bytes. */
    static Map<String, Long> meminfo() throws IOException {
        Map<String, Long> m = new HashMap<>();
        for (String line : Files.readAllLines(Path.of("/proc/meminfo"))) {
            String[] w = line.trim().split("\\s+");
            if (w.length >= 2) m.put(w[0].replace(":", ""), Long.parseLong(w[1]) * 1024);
        }
        return m;
    }

    // ---------------------------------------------------------------------------------------
    // Memory: free -b, and vmstat -s for the paging counters

    static void memory() throws Exception {
        QZRMemory m = new QZRMemory();
        long total = m.getTotalVirtualStorage(), used = m.getUsedVirtualStorage();
        long avail = m.getAvailVirtualStorage(), swapTotal = m.getTotalSwapSpace();
        long swapUsed = m.getUsedSwapSpace(), swapFree = m.getAvailSwapSpace();
        long pageIns = m.getPageIns(), pageOuts = m.getPageOuts();
        String free = run("free", "-b");
        Map<String, Long> mi = meminfo();
        String vmstat = run("vmstat", "-s");

        long[] mem = null, swap = null;
        for (String line : free.split("\n")) {
            String[] w = line.trim().split("\\s+");
            if (w[0].equals("Mem:")) mem = numbers(w, 1);
            if (w[0].equals("Swap:")) swap = numbers(w, 1);
        }
        // free's columns: total used free shared buff/cache available; Swap: total used free.
        long memTotal = total - swapTotal, memUsed = used - swapUsed, memAvail = avail - swapFree;
        long slab = mi.getOrDefault("SReclaimable", 0L);
        long tolerance = 64L << 20;  // memory that may come and go between the two readings
        head("Memory (bytes; QZRMemory)", "free -b");
        row("virtual storage total", n(total), "Mem total + Swap total", n(mem[0] + swap[0]),
                compare(total, mem[0] + swap[0], 0, "?"));
        row("  memory part (less swap)", n(memTotal), "Mem total", n(mem[0]), compare(memTotal, mem[0], 0, "?"));
        long memFree = mi.get("MemFree"), buffers = mi.get("Buffers"), cached = mi.get("Cached");
        long available = mi.getOrDefault("MemAvailable", memFree + buffers + cached);
        long freeUsedOld = mem[0] - mem[2] - mem[4];
        row("used virtual, memory part", n(memUsed), "total - free - buff/cache", n(freeUsedOld),
                explained(memUsed - freeUsedOld, slab, tolerance, "SReclaimable: free's buff/cache counts the"
                        + " kernel's reclaimable slab, ours does not"));
        row("", "", "used", n(mem[1]), explained(memUsed - mem[1], available - memFree - buffers - cached,
                tolerance, "MemAvailable - MemFree - Buffers - Cached: free's used is total - available"));
        row("available virtual, memory part", n(memAvail), "free + buff/cache", n(mem[2] + mem[4]),
                explained(memAvail - mem[2] - mem[4], -slab, tolerance, "-SReclaimable: free's buff/cache"
                        + " counts the reclaimable slab"));
        row("", "", "available", n(mem[5]), explained(memAvail - mem[5], memFree + buffers + cached - available,
                tolerance, "MemFree + Buffers + Cached - MemAvailable: free's is the kernel's estimate"));
        row("swap total", n(swapTotal), "Swap total", n(swap[0]), compare(swapTotal, swap[0], 0, "?"));
        row("swap used", n(swapUsed), "Swap used", n(swap[1]), compare(swapUsed, swap[1], tolerance, "?"));
        row("swap free", n(swapFree), "Swap free", n(swap[2]), compare(swapFree, swap[2], tolerance, "?"));
        long kIn = vmstatCount(vmstat, "K paged in"), kOut = vmstatCount(vmstat, "K paged out");
        row("pages in since boot", n(pageIns), "vmstat -s: K paged in", n(kIn),
                compare(pageIns, kIn, 1 << 16, "?") + " (kilobytes, not pages: the kernel's pgpgin)");
        row("pages out since boot", n(pageOuts), "vmstat -s: K paged out", n(kOut),
                compare(pageOuts, kOut, 1 << 16, "?") + " (kilobytes, not pages: pgpgout)");
    }

    /**
     * The mark of a difference that a definition explains: the difference, what the definition
     * makes of it, and what changed between the readings; "!= ?" with the figures when the
     * definition does not account for it.
     */
    static String explained(long difference, long expected, long tolerance, String reason) {
        if (difference == 0 && expected == 0) return SAME;
        if (Math.abs(difference - expected) > tolerance) {
            return "!= ? by " + n(difference) + ", not by " + reason.substring(0, reason.indexOf(':')) + " " + n(expected);
        }
        String rest = difference == expected ? "" : " (" + n(difference - expected) + " changed in between)";
        return "!= by " + n(difference) + " = " + reason + rest;
    }

    static long[] numbers(String[] words, int from) {
        long[] v = new long[words.length - from];
        for (int i = from; i < words.length; i++) v[i - from] = Long.parseLong(words[i]);
        return v;
    }

    static long vmstatCount(String out, String label) {
        for (String line : out.split("\n")) {
            String t = line.trim();
            if (t.endsWith(label)) return Long.parseLong(t.substring(0, t.indexOf(' ')));
        }
        return -1;
    }

    // ---------------------------------------------------------------------------------------
    // Processes: ps

    /** One process as ps shows it. */
    record PsRow(int ppid, long ruid, long euid, long rgid, long egid, String stat, long vsz,
                 long cpuSeconds, String pcpu, String tty, String args) {}

    static void processes() throws Exception {
        long hz = Long.parseLong(run("getconf", "CLK_TCK").trim());
        // The two figures the walk scales by, read as the walk reads them, just before it.
        long[] cpu = numbers(Files.readAllLines(Path.of("/proc/stat")).get(0).trim().split("\\s+"), 1);
        long jiffies = cpu[0] + cpu[1] + cpu[2] + cpu[3];
        long uptimeMs = Long.parseLong(Files.readString(Path.of("/proc/uptime")).split("[ .]")[0]) * 1000;
        QZRProcess provider = new QZRProcess();
        provider.getProcesses();
        TreeMap<Integer, ProcData> ours = provider.getProcessMap();
        String ps = run("ps", "-e", "-ww", "-o",
                "pid=,ppid=,ruid=,euid=,rgid=,egid=,stat=,vsz=,cputimes=,pcpu=,tty=,args=");
        String psComm = run("ps", "-e", "-o", "pid=,comm=");
        int processors = Runtime.getRuntime().availableProcessors();

        Map<Integer, PsRow> theirs = new TreeMap<>();
        for (String line : ps.split("\n")) {
            String[] w = line.trim().split("\\s+", 12);
            if (w.length < 11) continue;
            theirs.put(Integer.parseInt(w[0]), new PsRow(Integer.parseInt(w[1]), Long.parseLong(w[2]),
                    Long.parseLong(w[3]), Long.parseLong(w[4]), Long.parseLong(w[5]), w[6],
                    Long.parseLong(w[7]), Long.parseLong(w[8]), w[9], w[10], w.length > 11 ? w[11] : ""));
        }
        Map<Integer, String> comm = new HashMap<>();
        for (String line : psComm.split("\n")) {
            String t = line.strip();
            int blank = t.indexOf(' ');
            if (blank > 0) comm.put(Integer.parseInt(t.substring(0, blank)), t.substring(blank + 1).strip());
        }

        System.out.println("== Processes (QZRProcess) beside ps -e ==");
        int both = 0, onlyOurs = 0, onlyPs = 0;
        Map<String, List<String>> differences = new LinkedHashMap<>();
        Map<String, Integer> states = new TreeMap<>();
        for (Map.Entry<Integer, ProcData> e : ours.entrySet()) {
            int pid = e.getKey();
            ProcData p = e.getValue();
            PsRow r = theirs.get(pid);
            if (r == null) {
                onlyOurs++;
                continue;
            }
            both++;
            String ids = p.getPpid() + " " + Integer.toUnsignedString(p.getUid()) + "/"
                    + Integer.toUnsignedString(p.getEuid()) + " " + Integer.toUnsignedString(p.getGid()) + "/"
                    + Integer.toUnsignedString(p.getEgid());
            String psIds = r.ppid + " " + r.ruid + "/" + r.euid + " " + r.rgid + "/" + r.egid;
            if (!ids.equals(psIds)) note(differences, "parent or IDs changed in between (set*id, reparenting)", pid, ids + " | " + psIds);
            String psName = comm.getOrDefault(pid, p.getBasename());
            if (!p.getBasename().equals(psName)) {
                note(differences, p.getBasename().equals(psName.trim().replaceAll(" +", " "))
                                ? "name: runs of blanks in the kernel's name collapse to one"
                                : "name: changed in between (a kernel worker names its current queue)",
                        pid, "'" + p.getBasename() + "' | '" + psName + "'");
            }
            String word = switch (r.stat.charAt(0)) {
                case 'D', 'S' -> "Waiting";
                case 'R' -> "Running";
                case 'T' -> "Stopped";
                case 'W' -> "Ready";
                case 'Z' -> "Zombie";
                default -> "Unsupported";
            };
            if (word.equals(p.getStatus())) {
                states.merge(r.stat.charAt(0) + " -> " + p.getStatus(), 1, Integer::sum);
            } else {
                note(differences, "state: changed in between (woke or fell asleep)", pid,
                        p.getStatus() + " | " + r.stat);
            }
            if (!p.getArguments().equals(r.args)) {
                String why = p.getArguments().isEmpty()
                        ? "command line: empty (kernel thread or zombie); ps shows [name], ours the name alone in getName()"
                        : "command line: ps shows unprintable bytes as ?, ours passes them on";
                note(differences, why, pid, "'" + p.getName() + "' | '" + r.args + "'");
            }
            long vsz = p.getMemUsed();
            if (vsz != r.vsz) {
                String why = vsz == Integer.MAX_VALUE && r.vsz > Integer.MAX_VALUE
                        ? "virtual size: a signed 32-bit number of KiB, so it stops at 2^31-1 KiB (2 TiB)"
                        : "virtual size: changed in between";
                note(differences, why, pid, n(vsz) + " KiB | " + n(r.vsz) + " KiB");
            }
            String tty = r.tty.equals("?") ? "" : "/dev/" + r.tty;
            if (!p.getTerminal().equals(tty)) {
                // Those with a controlling terminal first: there the two differ most plainly.
                note(differences, "terminal: ours is the target of descriptor 2, ps's TTY the controlling terminal",
                        pid, "'" + p.getTerminal() + "' | '" + r.tty + "'");
            }
        }
        for (Integer pid : theirs.keySet()) if (!ours.containsKey(pid)) onlyPs++;
        System.out.printf("  %d processes in both listings (%d only in ours, %d only in ps's: started or ended"
                + " in between, ps itself among them)%n", both, onlyOurs, onlyPs);
        System.out.println("  parent, real and effective user and group IDs, name and virtual size agree for every"
                + " process but those listed below");
        System.out.println("  state: ps's letter -> our status word (count):");
        for (Map.Entry<String, Integer> s : states.entrySet()) {
            String letter = s.getKey().substring(0, 1);
            String why = switch (letter) {
                case "S", "D" -> "  != S (sleeping) and D (waiting for I/O) are both Waiting";
                case "I" -> "  != I (idle kernel thread) is not in the table: Unsupported";
                case "t", "X" -> "  != not in the table: Unsupported";
                default -> "";
            };
            System.out.printf("    %-22s %5d%s%n", s.getKey(), s.getValue(), why);
        }
        for (Map.Entry<String, List<String>> d : differences.entrySet()) {
            List<String> cases = d.getValue();
            System.out.printf("  != %s: %d processes, e.g. (ours | ps)%n", d.getKey(), cases.size());
            for (String c : cases.subList(0, Math.min(4, cases.size()))) System.out.println("       " + c);
        }

        // Processor time: the busiest processes by ps's TIME.
        System.out.printf("  processor time (jiffies %d, uptime %d ms, %d ticks a second, %d processors):%n",
                jiffies, uptimeMs, hz, processors);
        System.out.printf("    %7s %14s %18s %10s %7s  %s%n", "PID", "ours", "ours*jiffies/uptime/HZ", "ps TIME s",
                "ps %CPU", "mark");
        List<Integer> busiest = new ArrayList<>(theirs.keySet());
        busiest.removeIf(pid -> !ours.containsKey(pid));
        busiest.sort((a, b) -> Long.compare(theirs.get(b).cpuSeconds, theirs.get(a).cpuSeconds));
        for (Integer pid : busiest.subList(0, Math.min(6, busiest.size()))) {
            float t = ours.get(pid).getPercentProcessorTime();
            double seconds = t * (double) jiffies / uptimeMs / hz;
            PsRow r = theirs.get(pid);
            String mark = Math.floor(seconds + 0.02) >= r.cpuSeconds && seconds < r.cpuSeconds + 1.5
                    ? "= after the conversion (ps truncates to whole seconds)" : "~ ran in between";
            System.out.printf(Locale.ROOT, "    %7d %14.1f %18.2f %10d %7s  %s%n", pid, t, seconds,
                    r.cpuSeconds, r.pcpu, mark);
        }
        System.out.println("  != ours is the process's share of all processors' user+nice+system+idle ticks since boot,"
                + " times the whole seconds of uptime, in ms: about ps's TIME / processors; ps's %CPU divides"
                + " TIME by the time since the process started");
    }

    static void note(Map<String, List<String>> differences, String why, int pid, String example) {
        List<String> cases = differences.computeIfAbsent(why, k -> new ArrayList<>());
        if (example.endsWith("| '?'")) cases.add(pid + ": " + example);
        else cases.add(0, pid + ": " + example);
    }

    // ---------------------------------------------------------------------------------------
    // Network interfaces: ip -s link

    /** One interface as ip -s -o link shows it. */
    record IpLink(String flags, String state, String linkType, long[] rx, long[] tx) {}

    static void network() throws Exception {
        QZRNetworkInterface net = new QZRNetworkInterface();
        String[] names = net.getNetworkInterfaces();
        Map<String, IpLink> links = new HashMap<>();
        for (String line : run("ip", "-s", "-o", "link").split("\n")) {
            String[] part = line.split("\\\\");
            String[] w = part[0].trim().split("\\s+");
            if (w.length < 3) continue;
            String name = w[1].replaceAll(":$", "").replaceAll("@.*", "");
            String state = "";
            for (int i = 0; i + 1 < w.length; i++) if (w[i].equals("state")) state = w[i + 1];
            String type = part.length > 1 ? part[1].trim().split("\\s+")[0] : "";
            long[] rx = part.length > 3 ? numbers(part[3].trim().split("\\s+"), 0) : new long[6];
            long[] tx = part.length > 5 ? numbers(part[5].trim().split("\\s+"), 0) : new long[6];
            links.put(name, new IpLink(w[2], state, type, rx, tx));
        }
        head("Network interfaces (QZRNetworkInterface)", "ip -s link");
        if (names == null) {
            System.out.println("  (the interface list could not be read)");
            return;
        }
        for (int i = names.length - 1; i >= 0; i--) {
            String name = names[i];
            IpLink l = links.get(name);
            System.out.println("  " + name);
            if (l == null) {
                System.out.println("    (not in ip's list: removed in between)");
                continue;
            }
            String type = net.getType(name);
            String typeMark = switch (type) {
                case "LOOPBACK" -> l.linkType.equals("link/loopback") ? SAME + " (by the name's prefix lo)"
                        : "!= the type comes from the name's prefix: lo";
                case "ETHERNET" -> l.linkType.equals("link/ether") ? SAME + " (by the name's prefix eth)"
                        : "!= the type comes from the name's prefix: eth";
                case "TOKENRING" -> "!= the type comes from the name's prefix: tr, whatever the link";
                default -> "!= the type comes from the name's prefix (lo, eth, tr); any other is UNSUPPORTED";
            };
            row("  type", type, "link type", l.linkType, typeMark);
            String status = net.getStatus(name);
            boolean up = l.flags.matches(".*[<,]UP[,>].*");
            boolean noCarrier = l.flags.contains("NO-CARRIER");
            String want = !up ? "DOWN" : noCarrier ? "UP_NOTRUNNING" : "UP_RUNNING";
            row("  state", status, "flags, state", l.flags + " " + l.state,
                    status.equals(want) ? (l.state.equals("UP") || l.state.equals("DOWN") && status.equals("DOWN")
                            ? SAME : "!= ours from the UP and RUNNING flags; ip's state word is the operational"
                            + " state (UNKNOWN where the driver keeps none)") : "~ changed in between");
            counter("  in bytes", net.getInBytes(name), "RX bytes", l.rx[0]);
            counter("  in packets", net.getInPackets(name), "RX packets", l.rx[1]);
            counter("  in errors", net.getInPacketsErr(name), "RX errors", l.rx[2]);
            counter("  out bytes", net.getOutBytes(name), "TX bytes", l.tx[0]);
            counter("  out packets", net.getOutPackets(name), "TX packets", l.tx[1]);
            counter("  out errors", net.getOutPacketsErr(name), "TX errors", l.tx[2]);
            counter("  collisions", net.getCollisions(name), "TX collsns", l.tx[5]);
        }
    }

    static void counter(String what, long ours, String tool, long theirs) {
        String mark = ours == theirs ? SAME
                : theirs > ours ? "~ " + n(theirs - ours) + " more since our enumeration"
                : "!= ?";
        row(what, n(ours), tool, n(theirs), mark);
    }

    // ---------------------------------------------------------------------------------------
    // File systems: df

    /** Every mount point, or only the one named. */
    static void fileSystems(String only) throws Exception {
        QZRFileSystem fs = new QZRFileSystem();
        byte[][] mounts = fs.getMountPoints();
        String all = run("df", "-a", "-B1", "--output=size,used,avail,itotal,iused,iavail,target");
        String plain = run("df", "--output=target");
        Map<String, long[]> df = new HashMap<>();
        for (String line : all.split("\n")) {
            String[] w = line.trim().split("\\s+", 7);
            if (w.length < 7 || !w[0].matches("[0-9]+")) continue;  // the heading
            long[] v = new long[6];
            for (int i = 0; i < 6; i++) v[i] = w[i].equals("-") ? -1 : Long.parseLong(w[i]);
            df.put(w[6], v);  // a later mount on the same point hides the earlier: statvfs sees it
        }
        List<String> listed = new ArrayList<>(Arrays.asList(plain.split("\n")));
        listed.remove(0);

        head("File systems (QZRFileSystem, KiB and inodes)", "df -a -B1, df");
        if (mounts == null) {
            System.out.println("  (the mount table could not be read)");
            return;
        }
        List<String> ourList = new ArrayList<>();
        for (int i = mounts.length - 1; i >= 0; i--) {
            String raw = new String(mounts[i], StandardCharsets.UTF_8);
            String path = unescape(raw);
            ourList.add(path);
            if (only != null && !only.equals(path)) continue;
            long[] v = df.get(path);
            System.out.println("  " + raw + (listed.contains(path) ? "" : "   (not in df's own list: "
                    + (v != null && v[0] == 0 ? "df hides file systems of no blocks" : "a duplicate df hides") + ")"));
            double total = fs.getTotalKBytes(mounts[i]);
            if (!raw.equals(path)) {
                row("  size", total, "size", v == null ? "-" : n(v[0]),
                        "!= the mount point is passed on as /proc/mounts writes it (\\040 for a blank), which"
                                + " names no path");
                continue;
            }
            if (v == null) {
                System.out.println("    (not in df's list: unmounted in between)");
                continue;
            }
            if (total == 0 && v[0] == 0 && v[3] == 0 && fs.getTotalInodeNumber(mounts[i]) == 0) {
                System.out.println("    every figure 0, as df's: a file system of no blocks and no inodes");
                continue;
            }
            kib("  size", total, "1B-blocks / 1024", v[0]);
            kib("  used", fs.getUsedKBytes(mounts[i]), "Used / 1024", v[1]);
            kib("  available", fs.getAvailKBytes(mounts[i]), "Avail / 1024", v[2]);
            inodes("  inodes", fs.getTotalInodeNumber(mounts[i]), "Inodes", v[3]);
            inodes("  inodes used", fs.getUsedInodeNumber(mounts[i]), "IUsed", v[4]);
            inodes("  inodes available", fs.getAvailInodeNumber(mounts[i]), "IFree", v[5]);
        }
        if (only != null) return;
        List<String> notOurs = new ArrayList<>();
        for (String path : listed) if (!ourList.contains(path)) notOurs.add(path);
        System.out.println("  != in df's own list, not in ours (the filter drops tmpfs, devpts, proc and the like,"
                + " devices named none and host:path devices): " + String.join(" ", notOurs));
    }

    /** The octal escapes of /proc/mounts (\040 for a blank, \011 a tab, \012 a newline, \134 a backslash). */
    static String unescape(String s) {
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < s.length(); i++) {
            if (s.charAt(i) == '\\' && i + 3 < s.length() + 0 && s.substring(i + 1, i + 4).matches("[0-7]{3}")) {
                b.append((char) Integer.parseInt(s.substring(i + 1, i + 4), 8));
                i += 3;
            } else {
                b.append(s.charAt(i));
            }
        }
        return b.toString();
    }

    static void kib(String what, double ours, String tool, long bytes) {
        double theirs = bytes / 1024.0;
        String mark = ours == theirs ? SAME : Math.abs(ours - theirs) <= 64 * 1024 ? "~ changed in between" : "!= ?";
        row(what, String.format(Locale.ROOT, "%,.1f", ours), tool, String.format(Locale.ROOT, "%,.1f", theirs), mark);
    }

    static void inodes(String what, double ours, String tool, long theirs) {
        String mark = theirs < 0 ? "!= df shows - where the file system reports no inodes; ours 0"
                : ours == theirs ? SAME : Math.abs(ours - theirs) <= 1000 ? "~ changed in between" : "!= ?";
        row(what, n((long) ours), tool, theirs < 0 ? "-" : n(theirs), mark);
    }

    // ---------------------------------------------------------------------------------------
    // Files: stat, and gzip's trailer for the CRC-32

    static void files(List<String> paths) throws Exception {
        head("Files (QZRFile)", "stat, gzip");
        // stat before the library, gzip after it: reading a file for its CRC-32 may move its
        // access time.
        Map<String, String[]> stat = new HashMap<>();
        for (String p : paths) stat.put(p, run("stat", "-c", "%A|%U|%G|%s|%X|%Y|%Z", p).trim().split("\\|"));
        Map<String, QZRFile.Attributes> ours = new HashMap<>();
        for (QZRFile.Attributes a : new QZRFile().describe(paths.toArray(new String[0]))) ours.put(a.fileName(), a);
        Map<String, Long> crc = new HashMap<>();
        for (String p : paths) {
            if (Files.isRegularFile(Path.of(p), java.nio.file.LinkOption.NOFOLLOW_LINKS)) crc.put(p, gzipCrc(p));
        }
        for (String p : paths) {
            QZRFile.Attributes a = ours.get(p);
            String[] s = stat.get(p);
            System.out.println("  " + p);
            String mark = a.mode().equals(s[0]) ? SAME
                    : (a.modeBits() & 01000) != 0 && (a.modeBits() & 1) == 0
                            ? "!= the sticky bit is always t; stat writes T where others may not execute"
                            : "!= ?";
            row("  mode", a.mode(), "%A", s[0], mark);
            String owner = a.owner() == null ? "(no name)" : a.owner();
            row("  owner", owner, "%U", s[1], owner.equals(s[1]) ? SAME
                    : a.owner() == null ? "!= a user ID without a name: ours null, stat UNKNOWN" : "!= ?");
            String group = a.group() == null ? "(no name)" : a.group();
            row("  group", group, "%G", s[2], group.equals(s[2]) ? SAME
                    : a.group() == null ? "!= a group ID without a name: ours null, stat UNKNOWN" : "!= ?");
            row("  size", n(a.size()), "%s", n(Long.parseLong(s[3])), compare(a.size(), Long.parseLong(s[3]), 0, "?"));
            row("  accessed", a.atime(), "%X", s[4], compare(a.atime(), Long.parseLong(s[4]), 5, "?"));
            row("  modified", a.mtime(), "%Y", s[5], compare(a.mtime(), Long.parseLong(s[5]), 0, "?"));
            row("  changed", a.ctime(), "%Z", s[6], compare(a.ctime(), Long.parseLong(s[6]), 0, "?"));
            if (crc.containsKey(p)) {
                long c = crc.get(p);
                row("  crc-32", String.format("%08X", a.crc()), "gzip's trailer", String.format("%08X", c),
                        a.crc() == c ? SAME : c == 0xFFFFFFFFL && a.crc() == 0
                                ? "!= a CRC-32 of FFFFFFFF reads as 0, as for an unreadable file" : "!= ?");
            }
        }
    }

    /** The CRC-32 that gzip writes in its trailer, little-endian, before the length. */
    static long gzipCrc(String path) throws IOException, InterruptedException {
        Process p = new ProcessBuilder("gzip", "-c", "--", path).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        try (InputStream in = p.getInputStream()) {
            in.transferTo(out);
        }
        if (p.waitFor() != 0) throw new IOException("gzip failed on " + path);
        byte[] b = out.toByteArray();
        int at = b.length - 8;
        return (b[at] & 0xFFL) | (b[at + 1] & 0xFFL) << 8 | (b[at + 2] & 0xFFL) << 16 | (b[at + 3] & 0xFFL) << 24;
    }

    // ---------------------------------------------------------------------------------------
    // Physical disks: iostat -x over the same window

    static void disks(String scratch) throws Exception {
        QZRPhysicalDisk d = new QZRPhysicalDisk();
        // The first walk late in a second of the clock, the second just after the eleventh second
        // from it (the earliest the library walks again): a window of about 10.04 s that the
        // library counts as 11 whole seconds, the most it can differ from the window downwards.
        Thread.sleep((1980 - System.currentTimeMillis() % 1000) % 1000);
        long t1 = System.currentTimeMillis();
        d.getPhysicalDisks();
        Map<String, long[]> first = diskstats();
        // iostat takes its first sample now and its second 10 seconds on: nearly our window.
        Process iostat = new ProcessBuilder("iostat", "-d", "-x", "-k", "-y", "10", "1")
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        Thread.sleep(300);
        // Some writes in the window, so that the rates are not all zero.
        Process dd = new ProcessBuilder("dd", "if=/dev/zero", "of=" + scratch, "bs=1M", "count=64", "oflag=direct")
                .redirectErrorStream(true).start();
        dd.getInputStream().readAllBytes();
        dd.waitFor();
        Files.deleteIfExists(Path.of(scratch));
        Thread.sleep(Math.max(0, (t1 / 1000 + 11) * 1000 + 20 - System.currentTimeMillis()));
        long t2 = System.currentTimeMillis();
        String[] disks = d.getPhysicalDisks();
        Map<String, long[]> second = diskstats();
        String out;
        try (InputStream in = iostat.getInputStream()) {
            out = new String(in.readAllBytes(), StandardCharsets.UTF_8);
        }
        iostat.waitFor();

        Map<String, Map<String, Double>> io = new HashMap<>();
        String[] columns = null;
        for (String line : out.split("\n")) {
            String[] w = line.trim().split("\\s+");
            if (w[0].equals("Device")) {
                columns = w;
            } else if (columns != null && w.length == columns.length) {
                Map<String, Double> v = new HashMap<>();
                for (int i = 1; i < w.length; i++) v.put(columns[i], Double.parseDouble(w[i].replace(',', '.')));
                io.put(w[0], v);
            }
        }
        long whole = t2 / 1000 - t1 / 1000;
        System.out.printf("== Physical disks (QZRPhysicalDisk) beside iostat -d -x -k -y 10 1 ==%n");
        System.out.printf(Locale.ROOT, "  our window: %.3f s between the walks, divided by %d whole seconds (the"
                + " difference of the walks' clock seconds)%n", (t2 - t1) / 1000.0, whole);
        if (disks == null) return;
        for (String disk : disks) {
            Map<String, Double> v = io.get(disk);
            System.out.println("  " + disk);
            if (v == null) {
                System.out.println("    (not in iostat's report)");
                continue;
            }
            double rs = v.get("r/s"), ws = v.get("w/s");
            rate("  read bytes/s", d.getDiskReadBytesSec(disk), "rkB/s * 1024", v.get("rkB/s") * 1024, whole, t2 - t1);
            rate("  write bytes/s", d.getDiskWriteBytesSec(disk), "wkB/s * 1024", v.get("wkB/s") * 1024, whole, t2 - t1);
            rate("  reads/s", d.getNumDiskReadsSec(disk), "r/s", rs, whole, t2 - t1);
            rate("  writes/s", d.getNumDiskWritesSec(disk), "w/s", ws, whole, t2 - t1);
            rate("  operations/s", d.getNumDiskXfersSec(disk), "r/s + w/s", rs + ws, whole, t2 - t1);
            float busy = d.getPercentDiskTime(disk);
            row("  busy %", f(busy), "%util", f(v.get("%util")), Math.abs(busy - v.get("%util")) <= 1.0
                    ? SAME + " (the kernel's I/O time over the exact window)" : "~ the windows are not quite the same");
            row("  read busy %", f(d.getPercentDiskReadTime(disk)), "-", "-",
                    "!= no such figure: busy % times the read share of the bytes");
            row("  write busy %", f(d.getPercentDiskWriteTime(disk)), "-", "-",
                    "!= no such figure: busy % times the written share of the bytes");
            row("  bytes/operation", f(d.getAvgDiskBytesXfer(disk)), "(rkB/s+wkB/s)*1024/(r/s+w/s)",
                    f(rs + ws == 0 ? 0 : (v.get("rkB/s") + v.get("wkB/s")) * 1024 / (rs + ws)), SAME + " up to rounding");
            double ms = d.getAvgDiskSecXfer(disk) * 1000.0;
            double fromUtil = rs + ws == 0 ? 0 : v.get("%util") * 10 / (rs + ws);
            row("  ms/operation", f(ms), "%util*10/(r/s+w/s)", f(fromUtil),
                    "!= the kernel's I/O time per operation, not r_await " + f(v.get("r_await")) + " / w_await "
                            + f(v.get("w_await")) + " (each request's own time, queueing included)");
        }
        for (String dev : io.keySet()) {
            if (disks == null || !Arrays.asList(disks).contains(dev)) {
                System.out.println("  " + dev + ": in iostat's report, not ours (not a whole disk a device backs:"
                        + " loop, RAM, device-mapper, md)");
            }
        }
        // The rates once more from /proc/diskstats read right at our walks: iostat's formula over
        // our exact window against ours.
        System.out.println("  over our own window, /proc/diskstats read at each walk:");
        for (String disk : disks) {
            long[] a = first.get(disk), b = second.get(disk);
            if (a == null || b == null) continue;
            double exact = (t2 - t1) / 1000.0;
            long bytes = (b[2] - a[2]) * 512;
            long written = (b[3] - a[3]) * 512;
            System.out.printf(Locale.ROOT, "    %s: %,d bytes written in %.3f s = %,.1f/s (iostat's way); ours %,.1f/s"
                    + " = the same bytes / %d%n", disk, written, exact, written / exact, d.getDiskWriteBytesSec(disk),
                    whole);
            System.out.printf(Locale.ROOT, "    %s: %,d bytes read in %.3f s = %,.1f/s (iostat's way); ours %,.1f/s"
                    + " = the same bytes / %d%n", disk, bytes, exact, bytes / exact, d.getDiskReadBytesSec(disk), whole);
        }
    }

    static void rate(String what, float ours, String tool, double theirs, long whole, long windowMs) {
        double ratio = theirs == 0 ? (ours == 0 ? 1 : 0) : ours / theirs;
        double expected = windowMs / 1000.0 / whole;
        String mark = ours == 0 && theirs == 0 ? SAME
                : String.format(Locale.ROOT, "!= %.3f times iostat's: ours divides by %d whole seconds, iostat"
                        + " by its window; %.3f expected, the rest is traffic outside one of the windows", ratio,
                        whole, expected);
        row(what, f(ours), tool, f(theirs), mark);
    }

    static String f(double v) {
        return String.format(Locale.ROOT, "%,.2f", v);
    }

    /** Per device: reads, writes, sectors read, sectors written (fields 4, 8, 6, 10). */
    static Map<String, long[]> diskstats() throws IOException {
        Map<String, long[]> m = new HashMap<>();
        for (String line : Files.readAllLines(Path.of("/proc/diskstats"))) {
            String[] w = line.trim().split("\\s+");
            if (w.length >= 14) {
                m.put(w[2], new long[] {Long.parseLong(w[3]), Long.parseLong(w[7]), Long.parseLong(w[5]),
                        Long.parseLong(w[9])});
            }
        }
        return m;
    }

}
