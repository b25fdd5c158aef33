# bash completion for vltra-cli
_vltra_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="encrypt decrypt wipe deslack clear-free-space run-job verify cat info derive-password test-drivers create-keydisk file-types"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        --settings) ((i++)) ;;
        -*) ;;
        *)
            command=${words[i]}
            break
            ;;
        esac
    done

    case $prev in
    --settings | --password-file | --key-file | --save-job | --report)
        _filedir
        return
        ;;
    --target)
        _filedir -d
        return
        ;;
    --driver)
        _filedir zph
        COMPREPLY+=($(compgen -W "heron osprey plover merlin kestrel avocet" -- "$cur"))
        return
        ;;
    --wipe-method)
        COMPREPLY=($(compgen -W "delete simple dod sfs" -- "$cur"))
        return
        ;;
    --password-fd | --password-env | --exclude | --jobs | -j)
        return
        ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--settings --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local keys="--password-file --password-fd --password-env --key-file"
    local runs="--exclude --log-all --save-job --report --jobs --quiet --verbose --yes --help"
    local options=""
    case $command in
    encrypt) options="$keys --driver --target --compress --no-compress --wipe-method --remove-source --store-paths --rename --rename=random --no-extension --write-protect --copy-user-attributes --tag --no-tag --harden --no-harden --overwrite $runs" ;;
    decrypt) options="$keys --driver --target --remove-source --restore-paths --overwrite --ignore-crc --require-tag $runs" ;;
    wipe) options="--wipe-method $runs" ;;
    deslack) options="$runs" ;;
    clear-free-space) options="--yes --help" ;;
    run-job) options="$keys --report --jobs --quiet --yes --help" ;;
    verify) options="$keys --driver --require-tag --quiet --verbose --help" ;;
    cat) options="$keys --driver --require-tag --force --help" ;;
    info) options="$keys --driver --require-tag --help" ;;
    derive-password) options="$keys --force --help" ;;
    file-types)
        COMPREPLY=($(compgen -W "install remove" -- "$cur"))
        return
        ;;
    *) options="--help" ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
    decrypt | verify | cat | derive-password) _filedir vta ;;
    run-job) _filedir vtj ;;
    clear-free-space) _filedir -d ;;
    *) _filedir ;;
    esac
} && complete -F _vltra_cli vltra-cli
