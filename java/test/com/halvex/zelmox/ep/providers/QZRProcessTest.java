package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** The process library in a real JVM, against this machine's processes, ps(1) and a child of its own. */
class QZRProcessTest {
    private static final String PATH = "Providers/Process/Linux/QZRProcess";
    private static final String WALK = "Java_com_halvex_zelmox_ep_providers_QZRProcess_getProcesses";

    /** The child's argv[0] and its descriptor-2 file, both with a blank and bytes beyond ASCII. */
    private static final String CHILD_ARGV0 = "sl\u00e9ep \u00fc";
    private static final String CHILD_ERR = "err \u00fc.log";

    private static Path dir;
    private static Process child;

    private final QZRProcess provider = new QZRProcess();

    /**
     * Starts `sleep` with real and effective user and group IDs that all differ, a command line
     * whose first argument holds a blank and UTF-8, and standard error on a file of such a name.
     * The names go through printf so that no byte depends on this JVM's file-name encoding.
     */
    @BeforeAll
    static void startChild() throws Exception {
        dir = Files.createTempDirectory("qzr-process");
        Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwxrwxrwx"));
        assumeTrue(new File("/usr/bin/setpriv").canExecute(), "setpriv is not installed");
        String script = "exec 2>\"$0/$(printf 'err \\303\\274.log')\"; "
                + "exec -a \"$(printf 'sl\\303\\251ep \\303\\274')\" /bin/sleep 3600.25";
        List<String> command = List.of("setpriv", "--ruid", "4321", "--euid", "4322", "--rgid", "5321", "--egid",
                "5322", "--clear-groups", "/bin/bash", "-p", "-c", script, dir.toString());
        child = new ProcessBuilder(command).redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        Path comm = Path.of("/proc/" + child.pid() + "/comm");
        for (int i = 0; i < 500 && !Files.readString(comm).equals("sleep\n"); i++) Thread.sleep(10);
        assertEquals("sleep\n", Files.readString(comm), "the child never reached sleep");
    }

    @AfterAll
    static void stopChild() throws Exception {
        if (child != null) {
            child.destroyForcibly();
            child.waitFor(10, TimeUnit.SECONDS);
        }
        if (dir != null) {
            try (var files = Files.list(dir)) {
                for (Path p : (Iterable<Path>) files::iterator) Files.delete(p);
            }
            Files.delete(dir);
        }
    }

    private TreeMap<Integer, ProcData> walk() {
        provider.getProcesses();
        return provider.getProcessMap();
    }

    @Test
    void childAppearsWithItsKnownValues() throws IOException {
        TreeMap<Integer, ProcData> map = walk();
        int pid = (int) child.pid();
        ProcData p = map.get(pid);
        assertNotNull(p, "child " + pid + " missing");
        String cmdline = CHILD_ARGV0 + " 3600.25";
        assertEquals(pid, p.getPid());
        assertEquals(cmdline, p.getName());
        assertEquals("sleep", p.getBasename());
        assertEquals(cmdline, p.getArguments());
        assertEquals(dir + "/" + CHILD_ERR, p.getTerminal());
        assertEquals("Waiting", p.getStatus());
        assertEquals(ProcessHandle.current().pid(), p.getPpid());
        assertEquals(pid, p.getTty());
        assertEquals(4321, p.getUid());
        assertEquals(4322, p.getEuid());
        assertEquals(5321, p.getGid());
        assertEquals(5322, p.getEgid());
        assertEquals(statusField(pid, "VmSize"), p.getMemUsed());
        assertTrue(p.getPercentProcessorTime() >= 0, p.toString());

        assertEquals(dir + "/" + CHILD_ERR, p.getTerminal(pid));
        assertEquals(dir + "/" + CHILD_ERR, p.getTerminal(pid + (7L << 32)), "only the low 32 bits are the PID");
    }

    @Test
    void terminalOfAProcessWithoutOneIsEmpty() throws IOException {
        long mark = TraceLog.mark();
        assertEquals("", new ProcData().getTerminal(Integer.MAX_VALUE));
        List<TraceLog.Entry> recs = TraceLog.since(mark);
        assertEquals(1, recs.size(), recs.toString());
        assertEquals(3, recs.get(0).level());
        assertEquals("getTerminal", recs.get(0).function());
        assertTrue(recs.get(0).text().contains("/proc/" + Integer.MAX_VALUE + "/fd/2"), recs.toString());
    }

    /** The figure of a "Key:" line of the process's status file, in the kernel's unit. */
    static long statusField(long pid, String key) throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/" + pid + "/status"))) {
            if (line.startsWith(key + ":")) return Long.parseLong(line.substring(key.length() + 1).trim().split("\\s+")[0]);
        }
        return 0;
    }

    /** One line of ps. */
    record Ps(int pid, int ppid, long ruid, long euid, long rgid, long egid, long vsz, char state, String args) {}

    static final String PS_FIELDS = "pid,ppid,uid,euid,gid,egid,ruid,rgid,vsz,stat,args";

    /** ps's uid and gid are the effective IDs; ruid and rgid the real ones. */
    static Map<Integer, Ps> ps() throws Exception {
        Process p = new ProcessBuilder("ps", "-e", "-ww", "--no-headers", "-o", PS_FIELDS).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, p.waitFor());
        Map<Integer, Ps> m = new HashMap<>();
        for (String line : out.split("\n")) {
            String[] w = line.trim().split("\\s+", 11);
            if (w.length < 10) continue;
            assertEquals(w[2], w[3], "uid is the effective user ID");
            assertEquals(w[4], w[5], "gid is the effective group ID");
            Ps e = new Ps(Integer.parseInt(w[0]), Integer.parseInt(w[1]), Long.parseLong(w[6]), Long.parseLong(w[3]),
                    Long.parseLong(w[7]), Long.parseLong(w[5]), Long.parseLong(w[8]), w[9].charAt(0),
                    w.length > 10 ? w[10] : "");
            m.put(e.pid(), e);
        }
        return m;
    }

    static String statusWord(char state) {
        switch (state) {
            case 'R': return "Running";
            case 'S': case 'D': return "Waiting";
            case 'T': return "Stopped";
            case 'W': return "Ready";
            case 'Z': return "Zombie";
            default: return "Unsupported";
        }
    }

    static boolean printableAscii(String s) {
        return s.chars().allMatch(c -> c >= 0x20 && c < 0x7f);
    }

    /**
     * ps before and after the walk: every process both runs show with the same values is in the
     * map with those values. ps prints a process without a command line as its name in brackets,
     * and bytes it cannot print as '?', so those command lines are compared only where ps shows them
     * as they are. A state can change and change back between the two runs, so a process that
     * disagrees is looked at again in later rounds; only one that disagrees in every round fails.
     */
    @Test
    void mapAgreesWithPsTakenAtTheSameMoment() throws Exception {
        Map<Integer, String> doubtful = null;
        int compared = 0;
        for (int round = 0; round < 5 && (doubtful == null || !doubtful.isEmpty()); round++) {
            Map<Integer, Ps> before = ps();
            TreeMap<Integer, ProcData> map = walk();
            Map<Integer, Ps> after = ps();
            Map<Integer, String> wrong = new TreeMap<>();
            compared = 0;
            for (Ps b : before.values()) {
                if (!b.equals(after.get(b.pid()))) continue;  // gone, or changed between the two runs
                compared++;
                String problem = disagreement(b, map.get(b.pid()));
                if (problem != null && (doubtful == null || doubtful.containsKey(b.pid()))) wrong.put(b.pid(), problem);
            }
            assertTrue(compared >= 10, "only " + compared + " processes compared");
            assertTrue(map.containsKey((int) ProcessHandle.current().pid()));
            doubtful = wrong;
        }
        assertEquals(Map.of(), doubtful);
    }

    /** How the map's record of a process differs from ps's line, or null. */
    static String disagreement(Ps b, ProcData p) {
        if (p == null) return "lived through the walk but is missing";
        String want = b.ppid() + " " + b.ruid() + " " + b.euid() + " " + b.rgid() + " " + b.egid() + " "
                + Math.min(b.vsz(), Integer.MAX_VALUE) + " " + statusWord(b.state()) + " " + b.pid() + " " + b.pid();
        String got = p.getPpid() + " " + Integer.toUnsignedLong(p.getUid()) + " " + Integer.toUnsignedLong(p.getEuid())
                + " " + Integer.toUnsignedLong(p.getGid()) + " " + Integer.toUnsignedLong(p.getEgid()) + " "
                + p.getMemUsed() + " " + p.getStatus() + " " + p.getPid() + " " + p.getTty();
        if (!want.equals(got)) return "ps " + want + ", map " + got;
        if (p.getArguments().isEmpty()) {
            // A zombie shows as "[name] <defunct>".
            if (!b.args().startsWith("[" + p.getBasename() + "]")) return "ps " + b.args() + ", no command line";
            if (!p.getName().equals(p.getBasename())) return "name " + p.getName();
        } else {
            // The ps lines are read trimmed, so a blank at the end of a command line (an argument may
            // end with one) does not show there.
            String shown = p.getArguments().replaceAll(" +$", "");
            if (printableAscii(p.getArguments()) && !b.args().equals(shown)) {
                return "ps " + b.args() + ", map " + p.getArguments();
            }
            if (!p.getName().equals(p.getArguments())) return "name " + p.getName();
        }
        return null;
    }

    @Test
    void everyProcessHasItsDetailRecord() throws IOException {
        long mark = TraceLog.mark();
        TreeMap<Integer, ProcData> map = walk();
        List<TraceLog.Entry> details = new ArrayList<>();
        for (TraceLog.Entry e : TraceLog.since(mark)) {
            assertEquals(PATH, e.sourcePath());
            assertEquals("none", e.context());
            if (e.component().equals("Process")) details.add(e);
        }
        assertEquals(map.size(), details.size());
        int pid = (int) child.pid();
        ProcData p = map.get(pid);
        String prefix = "PID " + pid + ": name: " + p.getName() + ", basename: sleep, arguments: " + p.getArguments()
                + ", status: Waiting, PPID: " + p.getPpid() + ", UID: 4321, EUID: 4322, GID: 5321, EGID: 5322, memUsed: "
                + p.getMemUsed() + ", procTime: ";
        TraceLog.Entry mine = details.stream().filter(e -> e.text().startsWith("PID " + pid + ":")).findFirst().orElseThrow();
        assertEquals(2, mine.level());
        assertEquals(WALK, mine.function());
        assertTrue(mine.text().startsWith(prefix), mine.text());
        assertTrue(mine.text().endsWith(", terminal: " + dir + "/" + CHILD_ERR), mine.text());
    }

    @Test
    void eachWalkMakesANewMap() throws Exception {
        TreeMap<Integer, ProcData> first = walk();
        Process p = new ProcessBuilder("sleep", "60").start();
        try {
            TreeMap<Integer, ProcData> second = walk();
            assertNotSame(first, second);
            assertFalse(first.containsKey((int) p.pid()));
            assertTrue(second.containsKey((int) p.pid()));
            assertEquals("sleep 60", second.get((int) p.pid()).getArguments());
        } finally {
            p.destroyForcibly();
            p.waitFor();
        }
    }

    @Test
    void numberOfProcessorsIsOne() {
        assertEquals(1, provider.getNumProcessors());
    }
}
