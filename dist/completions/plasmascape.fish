# fish completion for plasmascape(6)

complete -c plasmascape -f
complete -c plasmascape -s h -l help -d 'Print the options and exit'
complete -c plasmascape -l version -d 'Print the version and exit'
complete -c plasmascape -l seed -x -d 'Seed the terrain with N (0..65535)'
complete -c plasmascape -l headless -d 'No window and no key wait; a virtual 70 Hz clock'
complete -c plasmascape -l frames -x -d 'With --headless: at most N passes'
complete -c plasmascape -l keys -r -F -d 'Deliver a key script'
complete -c plasmascape -l dump -x -a '(__fish_complete_directories (commandline -ct))' -d 'With --headless: write every frame to DIR'
complete -c plasmascape -l screenshot -r -F -d 'When the loop ends, write the last frame drawn as a PNG'
complete -c plasmascape -l record -r -F -d 'Write the seed and every key byte as a key script'
complete -c plasmascape -l gif -r -F -d 'Write the flight as an animated GIF clip'
complete -c plasmascape -l export-heightmap -r -F -d 'Write the heights as a 150 x 150 grey PNG, then exit'
complete -c plasmascape -l scale -x -a '(seq 1 16)' -d 'Window size: N x (320 x 240)'
complete -c plasmascape -l fullscreen -d 'Start in fullscreen'
complete -c plasmascape -l vsync -d 'Pace the frame loop by the display refresh'
