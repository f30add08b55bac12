# fish completion for tapewatch
# Each option is taken once, and the key comes one way only: an option already on
# the line is not offered again.

# True unless one of the long options named is on the line before the word being
# completed; the option right before it is waiting for its value, which is offered.
function __tapewatch_unused
    set -l tokens (commandline -opc)
    set -l last (count $tokens)
    for i in (seq 2 $last)
        for name in $argv
            if test $i -eq $last; and test "$tokens[$i]" = "--$name"
                continue
            end
            if string match -q -- "--$name" $tokens[$i]; or string match -q -- "--$name=*" $tokens[$i]
                return 1
            end
        end
    end
    return 0
end

complete -c tapewatch -f
complete -c tapewatch -s h -l help -n 'not __fish_contains_opt -s h help' -d 'Print the options with their defaults and exit'
complete -c tapewatch -s V -l version -n 'not __fish_contains_opt -s V version' -d 'Print the version and exit'
complete -c tapewatch -l url -n '__tapewatch_unused url replay speed' -x -d 'WebSocket URL of the scanner service'
complete -c tapewatch -l max-rows -n '__tapewatch_unused max-rows' -x -d 'Largest number of rows of each scanner view'
complete -c tapewatch -l protocol -n '__tapewatch_unused protocol replay speed' -x -a 'ws quic' -d 'Transport'
complete -c tapewatch -l quic-url -n '__tapewatch_unused quic-url replay speed' -x -d 'QUIC endpoint URL, quic://HOST:PORT'
complete -c tapewatch -l api-key -n '__tapewatch_unused api-key api-key-file replay speed' -x -d 'API key, visible in the process list'
complete -c tapewatch -l api-key-file -n '__tapewatch_unused api-key api-key-file replay speed' -r -F -d 'File whose first line is the API key'
complete -c tapewatch -l theme -n '__tapewatch_unused theme' -x -a 'auto dark light' -d 'Colours for a dark or light background'
complete -c tapewatch -l replay -n '__tapewatch_unused replay url protocol quic-url api-key api-key-file' -r -F -d 'Recording to play instead of the feed'
complete -c tapewatch -l speed -n '__tapewatch_unused speed url protocol quic-url api-key api-key-file' -x -d 'Replay speed, 0 as fast as it goes'
