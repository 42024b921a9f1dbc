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

# Runs a command as the server's user, with the sanitizer runtime of the test build kept out
# of the server's processes.
proc pgserver::AsUser {args} {
    variable user
    set cmd [list env -u LD_PRELOAD -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS]
    if {[exec id -u] == 0} {
        lappend cmd runuser -u $user --
    }
    exec {*}$cmd {*}$args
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
    set dir [exec mktemp -d /tmp/kem-pgtest-XXXXXXXX]
    try {
        if {[exec id -u] == 0} {
            exec chown $user $dir
        } else {
            set user [exec id -un]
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
        catch {exec kill $watcher}
        set watcher {}
    }
    set dir {}
}
