# fish completion for tapewatch

complete -c tapewatch -f
complete -c tapewatch -s h -l help -d 'Print the options with their defaults and exit'
complete -c tapewatch -s V -l version -d 'Print the version and exit'
complete -c tapewatch -l url -x -d 'WebSocket URL of the scanner service'
complete -c tapewatch -l max-rows -x -d 'Largest number of rows of each scanner view'
complete -c tapewatch -l protocol -x -a 'ws quic' -d 'Transport'
complete -c tapewatch -l quic-url -x -d 'QUIC endpoint URL, quic://HOST:PORT'
complete -c tapewatch -l api-key -x -d 'API key, visible in the process list'
complete -c tapewatch -l api-key-file -r -F -d 'File whose first line is the API key'
complete -c tapewatch -l theme -x -a 'auto dark light' -d 'Colours for a dark or light background'
