# pgserver.tcl: a throw-away PostgreSQL server for the tests.
#
#   pgserver::start        -> 1 when a server is running, 0 when the server binaries are absent
#   pgserver::connect      -> a new tdbc::postgres connection to the server's database
#   pgserver::stop         stops the server and removes its directory (safe to call twice)
#   pgserver::why          the reason the server is not available
#
# The server runs as an unprivileged user (initdb and postgres refuse root), from a new
# temporary directory owned by that user, and listens on a Unix socket in that directory only
# (no TCP port), so nothing outside the directory can reach it; local connections are trusted,
# which no one but the directory's owner and root can make. A watcher process stops the server
# and removes the directory when the process that started it is gone, so a test run that
# crashes or is killed leaves nothing behind either.

namespace eval pgserver {
    variable dir {}
    variable bin {}
    variable why {}
    variable user nobody
    variable watcher {}
}

# The directory of the server binaries, or the empty string.
proc pgserver::FindBin {} {
    foreach d [lsort -decreasing -dictionary [glob -nocomplain -type d /usr/lib/postgresql/*/bin]] {
        if {[file executable $d/initdb] && [file executable $d/pg_ctl] && [file executable $d/postgres]} {
            return $d
        }
    }
    return {}
}

# Runs a program with the sanitizer runtime of the test build kept out of it (it would count
# the program's own leaks and fail it).
proc pgserver::Run {args} {
    exec env -u LD_PRELOAD -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS {*}$args
}

proc pgserver::IsRoot {} {
    expr {[Run id -u] == 0}
}

# Runs a program as the server's user.
proc pgserver::AsUser {args} {
    variable user
    if {[IsRoot]} {
        Run runuser -u $user -- {*}$args
    } else {
        Run {*}$args
    }
}

proc pgserver::why {} {
    variable why
    return $why
}

proc pgserver::start {} {
    variable dir
    variable bin
    variable why
    variable user
    variable watcher
    if {$dir ne ""} {return 1}
    set bin [FindBin]
    if {$bin eq ""} {
        set why "PostgreSQL server binaries not found under /usr/lib/postgresql/*/bin"
        return 0
    }
    set dir [Run mktemp -d /tmp/kem-pgtest-XXXXXXXX]
    try {
        if {[IsRoot]} {
            Run chown $user $dir
        } else {
            set user [Run id -un]
        }
        file attributes $dir -permissions 0700
        AsUser $bin/initdb -D $dir/data -U kem --auth=trust -E UTF8 --locale=C.UTF-8 \
            --no-sync >& $dir/initdb.log
        AsUser $bin/pg_ctl -D $dir/data -l $dir/server.log -w -t 60 \
            -o "-c listen_addresses='' -k $dir -c fsync=off -c full_page_writes=off" start \
            >& $dir/pg_ctl.log
    } on error {msg opts} {
        set log {}
        foreach f {initdb.log pg_ctl.log server.log} {
            if {[file readable $dir/$f]} {
                set ch [open $dir/$f]
                append log [read $ch]
                close $ch
            }
        }
        stop
        return -code error "could not start a PostgreSQL server: $msg\n$log"
    }
    # The watcher: stops the server and removes the directory once this process is gone.
    set me [pid]
    set script [string map [list @PID@ $me @BIN@ $bin @DIR@ $dir @USER@ $user] {
        while kill -0 @PID@ 2>/dev/null; do sleep 1; done
        if [ -d '@DIR@/data' ]; then
            if [ "$(id -u)" = 0 ]; then
                runuser -u '@USER@' -- '@BIN@/pg_ctl' -D '@DIR@/data' -m immediate stop
            else
                '@BIN@/pg_ctl' -D '@DIR@/data' -m immediate stop
            fi
        fi
        rm -rf '@DIR@'
    }]
    set watcher [exec env -u LD_PRELOAD sh -c $script </dev/null >/dev/null 2>/dev/null &]
    return 1
}

proc pgserver::connect {} {
    variable dir
    package require tdbc::postgres
    tdbc::postgres::connection new -host $dir -user kem -db postgres
}

proc pgserver::stop {} {
    variable dir
    variable bin
    variable watcher
    if {$dir eq ""} return
    if {[file exists $dir/data/postmaster.pid]} {
        catch {AsUser $bin/pg_ctl -D $dir/data -m immediate -w stop >& /dev/null}
    }
    file delete -force $dir
    if {$watcher ne ""} {
        catch {Run kill $watcher}
        set watcher {}
    }
    set dir {}
}
