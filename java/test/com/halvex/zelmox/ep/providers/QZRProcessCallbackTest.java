package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The walk against Java classes that do not behave: a ProcData whose setters throw, a ProcData or
 * a processes field that a lookup cannot find. Each variant is compiled here and defined by a class
 * loader of its own together with QZRProcess, and each loader binds its own copy of the library,
 * so the walk's lookups find the variant. -Xcheck:jni reports any JNI call the walk makes while an
 * exception is pending.
 */
class QZRProcessCallbackTest {
    private static final String PKG = "com.halvex.zelmox.ep.providers";
    private static final String PATH = "Providers/Process/Linux/QZRProcess";
    private static final String WALK = "Java_com_halvex_zelmox_ep_providers_QZRProcess_getProcesses";

    private static final String[][] SETTERS = {
        {"setPid", "int"}, {"setName", "String"}, {"setBasename", "String"}, {"setArguments", "String"},
        {"setTerminal", "String"}, {"setStatus", "String"}, {"setPpid", "int"}, {"setTty", "int"},
        {"setUid", "int"}, {"setGid", "int"}, {"setEgid", "int"}, {"setEuid", "int"},
        {"setPercentProcessorTime", "float"}, {"setMemUsed", "int"},
    };

    private static Path work;

    @BeforeAll
    static void makeFolder() throws IOException {
        work = Files.createTempDirectory("qzr-callback");
    }

    @AfterAll
    static void removeFolder() throws IOException {
        try (var paths = Files.walk(work)) {
            for (Path p : (Iterable<Path>) paths.sorted((a, b) -> b.compareTo(a))::iterator) Files.delete(p);
        }
    }

    /**
     * A ProcData with the setters named (all but `omit`) and the given constructor. Every setter goes
     * through call(), which throws once when the setter and the record number match throwIn and
     * throwAt, and counts every constructor and setter run after that.
     */
    static String procData(String constructor, String omit) {
        StringBuilder b = new StringBuilder("package " + PKG + ";\npublic class ProcData {\n");
        b.append("  static { System.loadLibrary(\"QZRProcess\"); }\n");
        b.append("  public static String throwIn;\n  public static int throwAt, records, callsAfterThrow;\n");
        b.append("  public static RuntimeException thrown;\n");
        b.append("  ").append(constructor).append("\n");
        b.append("  private static void call(String setter) {\n");
        b.append("    if (thrown != null) { callsAfterThrow++; return; }\n");
        b.append("    if (setter.equals(throwIn) && records == throwAt) {\n");
        b.append("      thrown = new IllegalStateException(setter + \" of record \" + records);\n");
        b.append("      throw thrown;\n    }\n  }\n");
        for (String[] s : SETTERS) {
            if (s[0].equals(omit)) continue;
            b.append("  public void ").append(s[0]).append('(').append(s[1]).append(" v) { call(\"").append(s[0])
                    .append("\"); }\n");
        }
        b.append("  public native String getTerminal(long pid);\n}\n");
        return b.toString();
    }

    static final String COUNTING_CONSTRUCTOR = "public ProcData() { if (thrown != null) callsAfterThrow++; records++; }";

    /** A class loader that defines QZRProcess and ProcData itself: from the variants given, else from the host jar. */
    static final class Harness extends ClassLoader {
        private final Path dir;
        private final Map<String, String> sources;
        private final boolean hideProcData;

        Harness(String name, Map<String, String> sources, boolean hideProcData) throws IOException {
            super(name, QZRProcessCallbackTest.class.getClassLoader());
            this.dir = Files.createDirectories(work.resolve(name));
            this.sources = sources;
            this.hideProcData = hideProcData;
            Path src = Files.createDirectories(dir.resolve("src"));
            Path classes = Files.createDirectories(dir.resolve("classes"));
            if (!sources.isEmpty()) {
                List<String> args = new java.util.ArrayList<>(List.of("--release", "17", "-nowarn", "-d", classes.toString(),
                        "-cp", hostJar()));
                for (Map.Entry<String, String> e : sources.entrySet()) {
                    Path file = src.resolve(e.getKey() + ".java");
                    Files.writeString(file, e.getValue());
                    args.add(file.toString());
                }
                JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
                ByteArrayOutputStream out = new ByteArrayOutputStream();
                int rc = javac.run(null, out, out, args.toArray(new String[0]));
                assertEquals(0, rc, out.toString(StandardCharsets.UTF_8));
            }
            // The library and, beside it, the trace library it needs (loaded once, by its soname).
            Path lib = Path.of(System.getProperty("java.library.path"));
            Files.copy(lib.resolve("libQZRProcess.so"), dir.resolve("libQZRProcess.so"));
            Files.createSymbolicLink(dir.resolve("libQZRNtvTrace.so.1"), lib.resolve("libQZRNtvTrace.so.1"));
        }

        @Override
        protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
            String simple = name.startsWith(PKG + ".") ? name.substring(PKG.length() + 1) : "";
            if (!simple.equals("QZRProcess") && !simple.equals("ProcData")) return super.loadClass(name, resolve);
            synchronized (getClassLoadingLock(name)) {
                Class<?> c = findLoadedClass(name);
                if (c != null) return c;
                if (simple.equals("ProcData") && hideProcData) throw new ClassNotFoundException(name);
                byte[] bytes;
                try {
                    bytes = sources.containsKey(simple)
                            ? Files.readAllBytes(dir.resolve("classes/" + name.replace('.', '/') + ".class"))
                            : hostClass(name);
                } catch (IOException e) {
                    throw new ClassNotFoundException(name, e);
                }
                return defineClass(name, bytes, 0, bytes.length);
            }
        }

        /** Where the host's classes are (the JUnit launcher's class path is not java.class.path). */
        private static String hostJar() {
            try {
                return Path.of(ProcData.class.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
            } catch (java.net.URISyntaxException e) {
                throw new IllegalStateException(e);
            }
        }

        private static byte[] hostClass(String name) throws IOException {
            try (InputStream in = QZRProcessCallbackTest.class.getClassLoader()
                    .getResourceAsStream(name.replace('.', '/') + ".class")) {
                assertNotNull(in, name);
                return in.readAllBytes();
            }
        }

        @Override
        protected String findLibrary(String name) {
            return dir.resolve("lib" + name + ".so").toString();
        }

        Object newProvider() throws ReflectiveOperationException {
            return loadClass(PKG + ".QZRProcess").getDeclaredConstructor().newInstance();
        }

        Field procDataField(String field) throws ReflectiveOperationException {
            return loadClass(PKG + ".ProcData").getField(field);
        }
    }

    static Object table(Object provider) throws ReflectiveOperationException {
        return provider.getClass().getMethod("getProcessMap").invoke(provider);
    }

    /** Calls getProcesses; returns what it threw, or null. */
    static Throwable walk(Object provider) throws ReflectiveOperationException {
        try {
            provider.getClass().getMethod("getProcesses").invoke(provider);
            return null;
        } catch (InvocationTargetException e) {
            return e.getCause();
        }
    }

    /** A lookup that fails: its exception reaches the caller, with one record and no further call. */
    static void assertLookupFails(Harness h, Class<? extends Throwable> error, String record, boolean tableReplaced)
            throws Exception {
        Object provider = h.newProvider();
        Object before = table(provider);
        long mark = TraceLog.mark();
        Throwable thrown = walk(provider);
        assertInstanceOf(error, thrown);
        assertEquals(List.of(new TraceLog.Entry(0, "QZRProcess", PATH, WALK, "none", record)), TraceLog.since(mark));
        Object after = table(provider);
        if (tableReplaced) {
            assertNotSame(before, after);
            assertEquals(0, ((Map<?, ?>) after).size());
        } else {
            assertSame(before, after);
        }
    }

    @Test
    void noProcDataClass() throws Exception {
        assertLookupFails(new Harness("hidden", Map.of(), true), NoClassDefFoundError.class,
                "Could not find com/halvex/zelmox/ep/providers/ProcData class", true);
    }

    @Test
    void procDataWithoutItsConstructor() throws Exception {
        Harness h = new Harness("noconstructor", Map.of("ProcData", procData("public ProcData(int x) {}", "")), false);
        assertLookupFails(h, NoSuchMethodError.class, "Could not find the method ID for ProcData constructor", true);
    }

    /** A missing setter is found missing before the first process, not called through a null method. */
    @Test
    void procDataWithoutASetter() throws Exception {
        Harness h = new Harness("nosetter", Map.of("ProcData", procData(COUNTING_CONSTRUCTOR, "setMemUsed")), false);
        assertLookupFails(h, NoSuchMethodError.class, "Could not find the method ID for ProcData.setMemUsed(I)V", true);
        assertEquals(0, h.procDataField("records").getInt(null));
    }

    @Test
    void processesFieldOfAnotherType() throws Exception {
        String provider = "package " + PKG + ";\n"
                + "public class QZRProcess {\n"
                + "  static { System.loadLibrary(\"QZRProcess\"); }\n"
                + "  private java.util.Map<Integer, ProcData> processes = new java.util.HashMap<>();\n"
                + "  public native void getProcesses();\n"
                + "  public java.util.Map<Integer, ProcData> getProcessMap() { return processes; }\n"
                + "}\n";
        Harness h = new Harness("field", Map.of("QZRProcess", provider), false);
        assertLookupFails(h, NoSuchFieldError.class, "Failed to lookup processes field id", false);
    }

    /**
     * A setter that throws ends the walk at once: the exception reaches the caller as it was thrown,
     * the table holds the records put so far (each is put before its setters run), and neither a
     * further setter nor a further record is made. A walk afterwards goes through.
     */
    @Test
    void anExceptionFromASetterEndsTheWalk() throws Exception {
        Harness h = new Harness("throwing", Map.of("ProcData", procData(COUNTING_CONSTRUCTOR, "")), false);
        Object provider = h.newProvider();
        Object[][] cases = {{"setPid", 1}, {"setName", 2}, {"setPercentProcessorTime", 2}, {"setMemUsed", 3}};
        for (Object[] c : cases) {
            String where = c[0] + " of record " + c[1];
            h.procDataField("throwIn").set(null, c[0]);
            h.procDataField("throwAt").setInt(null, (Integer) c[1]);
            h.procDataField("records").setInt(null, 0);
            h.procDataField("callsAfterThrow").setInt(null, 0);
            h.procDataField("thrown").set(null, null);
            Throwable thrown = walk(provider);
            assertNotNull(thrown, where);
            assertSame(h.procDataField("thrown").get(null), thrown, where);
            assertEquals(where, thrown.getMessage());
            assertEquals(c[1], ((Map<?, ?>) table(provider)).size(), where);
            assertEquals(0, h.procDataField("callsAfterThrow").getInt(null), where);
        }
        h.procDataField("throwIn").set(null, null);
        h.procDataField("thrown").set(null, null);
        h.procDataField("records").setInt(null, 0);
        assertEquals(null, walk(provider));
        Map<?, ?> all = (Map<?, ?>) table(provider);
        assertTrue(all.size() > 3, all.size() + " processes");
        assertEquals(all.size(), h.procDataField("records").getInt(null));
    }
}
