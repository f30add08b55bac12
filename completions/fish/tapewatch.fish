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
complete -c tapewatch -l url -n '__tapewatch_unused url replay speed at' -x -d 'WebSocket URL of the scanner service'
complete -c tapewatch -l max-rows -n '__tapewatch_unused max-rows' -x -d 'Largest number of rows of each scanner view'
complete -c tapewatch -l protocol -n '__tapewatch_unused protocol replay speed at' -x -a 'ws quic' -d 'Transport'
complete -c tapewatch -l quic-url -n '__tapewatch_unused quic-url replay speed at' -x -d 'QUIC endpoint URL, quic://HOST:PORT'
complete -c tapewatch -l api-key -n '__tapewatch_unused api-key api-key-file replay speed at' -x -d 'API key, visible in the process list'
complete -c tapewatch -l api-key-file -n '__tapewatch_unused api-key api-key-file replay speed at' -r -F -d 'File whose first line is the API key'
complete -c tapewatch -l theme -n '__tapewatch_unused theme print format search wait' -x -a 'auto dark light' -d 'Colours for a dark or light background'
complete -c tapewatch -l print -n '__tapewatch_unused print theme record speed' -x -a '1 2 3 4 5 6 7 8 9 volume gainers losers gaps active hod vol-min all ah' -d 'Print one view once and exit'
complete -c tapewatch -l format -n '__tapewatch_unused format theme record' -x -a 'table csv json' -d 'With --print: the output format'
complete -c tapewatch -l search -n '__tapewatch_unused search theme record' -x -d 'With --print: only the rows a search shows'
complete -c tapewatch -l wait -n '__tapewatch_unused wait theme record replay' -x -d 'With --print: seconds to wait for the data'
complete -c tapewatch -l record -n '__tapewatch_unused record replay print speed at wait format search' -r -F -d 'Append the feed to a file as JSON Lines'
complete -c tapewatch -l replay -n '__tapewatch_unused replay url protocol quic-url api-key api-key-file record wait' -r -F -d 'Recording to play instead of the feed'
complete -c tapewatch -l speed -n '__tapewatch_unused speed url protocol quic-url api-key api-key-file record print' -x -d 'Replay speed, 0 as fast as it goes'
complete -c tapewatch -l at -n '__tapewatch_unused at url protocol quic-url api-key api-key-file record' -x -d 'With --replay and --print: the moment printed'
