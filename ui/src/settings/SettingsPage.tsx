import { ExternalLink, Monitor, Moon, RefreshCw, ShieldCheck, Sun } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { api } from "../lib/api";
import { isDesktop, openDialog, openUrl } from "../lib/bridge";
import type { ServiceStatus, Settings, Theme } from "../lib/types";
import { useAppStore } from "../store/appStore";
import { Button, Field, IconButton, PageHeader, Panel, TextInput, Toggle, cx } from "../widgets";
import { ConsentDialog } from "./ConsentDialog";
import { namingPresets, previewExample } from "./naming";

type SectionId = "general" | "metadata" | "processing" | "appearance" | "services";
const sections: { id: SectionId; label: string }[] = [
  { id: "general", label: "General" },
  { id: "metadata", label: "Metadatos" },
  { id: "processing", label: "Procesado" },
  { id: "appearance", label: "Apariencia" },
  { id: "services", label: "Servicios" },
];

interface SectionProps {
  settings: Settings;
  save: (change: Partial<Settings>) => void;
}

const acoustidSite = "https://acoustid.org";

function FolderPicker({
  value,
  placeholder,
  title,
  onChange,
}: {
  value: string | null;
  placeholder: string;
  title: string;
  onChange: (v: string | null) => void;
}) {
  const choose = async () => {
    if (!isDesktop) return;
    const picked = await openDialog({ directory: true, multiple: false, title }).catch(() => null);
    if (picked) onChange(picked[0]);
  };
  return (
    <div className="flex items-center gap-2 py-3">
      <span className={cx("min-w-0 flex-1 truncate text-sm", !value && "text-text-3")} title={value ?? undefined}>
        {value ?? placeholder}
      </span>
      <Button size="sm" onClick={() => void choose()}>
        Elegir
      </Button>
      {value && (
        <Button size="sm" variant="ghost" onClick={() => onChange(null)}>
          Quitar
        </Button>
      )}
    </div>
  );
}

function OptionCard({ title, text, active, onClick }: { title: string; text: string; active: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={cx(
        "flex-1 rounded-2xl border px-3 py-2.5 text-left transition",
        active ? "border-accent-ring bg-accent-soft" : "border-line hover:bg-glass-hover",
      )}
    >
      <span className={cx("block text-sm font-medium", active && "text-accent")}>{title}</span>
      <span className="block text-xs text-text-2">{text}</span>
    </button>
  );
}

/** A text setting edited locally and saved when the field is left. */
function useLocalText(initial: string) {
  const [text, setText] = useState(initial);
  return [text, setText] as const;
}

function NamingPanel({ settings, save }: SectionProps) {
  const [pattern, setPattern] = useLocalText(settings.naming_pattern);
  const [example, setExample] = useState<string | null>(() => (isDesktop ? null : previewExample(pattern)));
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!isDesktop) {
      setExample(previewExample(pattern));
      return;
    }
    let live = true;
    timer.current = setTimeout(() => {
      api.previewName(pattern).then(
        (name) => live && setExample(name),
        () => live && setExample(null),
      );
    }, 200);
    return () => {
      live = false;
      if (timer.current) clearTimeout(timer.current);
    };
  }, [pattern]);

  const commit = () => {
    const t = pattern.trim();
    if (t && pattern !== settings.naming_pattern) save({ naming_pattern: t });
  };
  return (
    <Panel title="Nombre de los archivos">
      <div className="py-3">
        <Field
          label="Formato"
          hint="Puedes usar {artist} {title} {featured} {album} {year} {genre} {track} {version} {bpm} {key}"
        >
          <TextInput value={pattern} onChange={(e) => setPattern(e.target.value)} onBlur={commit} spellCheck={false} />
        </Field>
        <p className="mt-2 text-sm text-text-2">
          Ejemplo: <span className="selectable text-accent">{example ?? "—"}</span>
        </p>
        <div className="mt-2 flex flex-wrap gap-1.5">
          {namingPresets.map((p) => (
            <Button
              key={p}
              size="sm"
              variant={settings.naming_pattern === p ? "primary" : "secondary"}
              onClick={() => {
                setPattern(p);
                save({ naming_pattern: p });
              }}
            >
              {p}
            </Button>
          ))}
        </div>
      </div>
    </Panel>
  );
}

function General(p: SectionProps) {
  const { settings, save } = p;
  return (
    <>
      <Panel title="Destino" description="Dónde se guardan las canciones procesadas cuando trabajas con copias.">
        <FolderPicker
          value={settings.output_dir}
          placeholder="Una carpeta «Velmora» junto a cada archivo original"
          title="Carpeta de destino"
          onChange={(output_dir) => save({ output_dir })}
        />
      </Panel>
      <NamingPanel {...p} />
      <Panel title="Importación">
        <Toggle
          checked={settings.scan_subfolders}
          onChange={(scan_subfolders) => save({ scan_subfolders })}
          label="Buscar también en subcarpetas"
        />
        <Toggle
          checked={settings.fetch_artwork}
          onChange={(fetch_artwork) => save({ fetch_artwork })}
          label="Buscar carátulas automáticamente"
          description="Solo carátulas oficiales; si no hay, se deja vacía."
        />
      </Panel>
    </>
  );
}

function TextSetting({
  label,
  hint,
  placeholder,
  value,
  onSave,
  spellCheck,
}: {
  label: string;
  hint?: React.ReactNode;
  placeholder: string;
  value: string;
  onSave: (v: string) => void;
  spellCheck?: boolean;
}) {
  const [text, setText] = useLocalText(value);
  return (
    <div className="py-3">
      <Field label={label} hint={hint}>
        <TextInput
          value={text}
          placeholder={placeholder}
          spellCheck={spellCheck}
          onChange={(e) => setText(e.target.value)}
          onBlur={() => {
            if (text !== value) onSave(text.trim());
          }}
        />
      </Field>
    </div>
  );
}

function Metadata({ settings, save }: SectionProps) {
  return (
    <>
      <Panel title="Etiquetas ID3 (MP3)">
        <div className="flex flex-col gap-2 py-3 tab:flex-row">
          <OptionCard
            title="ID3v2.3"
            text="La más compatible: Windows, Rekordbox, Serato, coches."
            active={settings.id3_version === "v23"}
            onClick={() => save({ id3_version: "v23" })}
          />
          <OptionCard
            title="ID3v2.4"
            text="Más moderna; algunos programas antiguos no la leen."
            active={settings.id3_version === "v24"}
            onClick={() => save({ id3_version: "v24" })}
          />
        </div>
      </Panel>
      <Panel title="Cuando no se encuentra">
        <TextSetting
          label="Género por defecto"
          hint="Se usa si no se identifica ninguno. Déjalo vacío para no poner nada."
          placeholder="Por ejemplo: Brazilian Funk"
          value={settings.default_genre}
          onSave={(default_genre) => save({ default_genre })}
        />
      </Panel>
      <Panel title="Formato de artista y título">
        <Toggle
          checked={settings.title_case}
          onChange={(title_case) => save({ title_case })}
          label="Poner mayúsculas al inicio de cada palabra"
          description="«santa catarina» pasa a «Santa Catarina». Respeta DJ, MC y siglas."
        />
      </Panel>
    </>
  );
}

function Processing({ settings, save }: SectionProps) {
  return (
    <>
      <Panel title="Modo de trabajo">
        <div className="flex flex-col gap-2 py-3 tab:flex-row">
          <OptionCard
            title="Crear copias"
            text="Las canciones procesadas van a la carpeta de destino. Los originales no se tocan."
            active={settings.output_mode === "copy"}
            onClick={() => save({ output_mode: "copy" })}
          />
          <OptionCard
            title="Modificar originales"
            text="Se etiquetan y renombran los archivos en su sitio."
            active={settings.output_mode === "in_place"}
            onClick={() => save({ output_mode: "in_place" })}
          />
        </div>
      </Panel>
      <Panel title="Copias de seguridad">
        <Toggle
          checked={settings.backup_originals}
          onChange={(backup_originals) => save({ backup_originals })}
          label="Guardar una copia antes de modificar"
          description="Permite deshacer del todo, etiquetas incluidas, en el modo «Modificar originales»."
        />
        {settings.backup_originals && (
          <FolderPicker
            value={settings.backup_dir}
            placeholder="Carpeta interna de Velmora"
            title="Carpeta para copias de seguridad"
            onChange={(backup_dir) => save({ backup_dir })}
          />
        )}
      </Panel>
      <Panel title="Confianza">
        <Toggle
          checked={settings.auto_select_high}
          onChange={(auto_select_high) => save({ auto_select_high })}
          label="Seleccionar solas las confirmadas"
          description="Tras analizar quedan marcadas para procesar. Tú das el último clic."
        />
        <Toggle checked disabled onChange={() => {}} label="Pedir confirmación en las probables" description="Siempre activo." />
        <Toggle
          checked
          disabled
          onChange={() => {}}
          label="No procesar nunca solas las no identificadas"
          description="Siempre activo: tienes que revisarlas tú."
        />
      </Panel>
    </>
  );
}

const themes: { id: Theme; label: string; icon: typeof Sun }[] = [
  { id: "dark", label: "Oscuro", icon: Moon },
  { id: "light", label: "Claro", icon: Sun },
  { id: "system", label: "Sistema", icon: Monitor },
];

function Appearance({ settings, save }: SectionProps) {
  return (
    <Panel title="Tema">
      <div className="flex gap-2 py-3">
        {themes.map(({ id, label, icon: Icon }) => (
          <button
            key={id}
            type="button"
            aria-pressed={settings.theme === id}
            onClick={() => save({ theme: id })}
            className={cx(
              "flex flex-1 flex-col items-center gap-1.5 rounded-2xl border py-3 text-sm transition",
              settings.theme === id ? "border-accent-ring bg-accent-soft text-accent" : "border-line hover:bg-glass-hover",
            )}
          >
            <Icon size={18} aria-hidden />
            {label}
          </button>
        ))}
      </div>
    </Panel>
  );
}

function ConnectionStatus({ settings }: { settings: Settings }) {
  const [list, setList] = useState<ServiceStatus[]>([]);
  const [checking, setChecking] = useState(false);
  const check = async () => {
    if (!isDesktop) return;
    setChecking(true);
    try {
      setList(await api.serviceStatus());
    } catch {
      setList([]);
    } finally {
      setChecking(false);
    }
  };
  const { online_consent, acoustid_key, use_acoustid, use_musicbrainz, use_coverart } = settings;
  useEffect(() => {
    void check();
  }, [online_consent, acoustid_key, use_acoustid, use_musicbrainz, use_coverart]);
  return (
    <Panel title="Estado de conexión">
      <div className="flex items-center justify-between gap-2 py-2 text-sm text-text-2">
        <span>{isDesktop ? "Comprobado ahora mismo." : "Disponible en la app de escritorio."}</span>
        <IconButton
          icon={RefreshCw}
          label="Comprobar de nuevo"
          spin={checking}
          disabled={checking || !isDesktop}
          onClick={() => void check()}
        />
      </div>
      {list.map((s) => (
        <div key={s.name} className="flex items-center justify-between gap-3 py-2.5 text-sm">
          <span>{s.name}</span>
          <span
            className={cx(
              "flex min-w-0 items-center gap-1.5 text-right text-xs",
              !s.enabled ? "text-text-3" : s.ok ? "text-ok" : "text-bad",
            )}
          >
            <span aria-hidden className="size-1.5 shrink-0 rounded-full bg-current" />
            {s.message}
          </span>
        </div>
      ))}
    </Panel>
  );
}

function Services({ settings, save }: SectionProps) {
  const [asking, setAsking] = useState(false);
  const off = !settings.online_consent;
  const link = `${acoustidSite}/new-application`;
  return (
    <>
      <Panel title="Privacidad">
        <div className="flex gap-2.5 py-3 text-sm text-text-2">
          <ShieldCheck size={18} aria-hidden className="shrink-0 text-accent" />
          <div className="space-y-1.5">
            <p>
              La huella de audio se calcula <strong className="font-medium text-text">en tu ordenador</strong>. Tu música nunca
              sale de él.
            </p>
            <p>
              Para identificar canciones, Velmora envía a AcoustID solo esa huella (unos números que resumen el sonido) y la
              duración, y a MusicBrainz el artista y el título que busca. Las carátulas se descargan de Cover Art Archive.
            </p>
          </div>
        </div>
        <Toggle
          checked={settings.online_consent}
          onChange={(online_consent) => (online_consent ? setAsking(true) : save({ online_consent }))}
          label="Permitir la identificación online"
          description="Sin este permiso solo se usa el nombre del archivo y sus etiquetas."
        />
        {asking && (
          <ConsentDialog
            confirmLabel="Permitir"
            onConfirm={() => {
              setAsking(false);
              save({ online_consent: true });
            }}
            onCancel={() => setAsking(false)}
          />
        )}
      </Panel>
      <Panel title="Servicios">
        <Toggle
          checked={settings.use_musicbrainz}
          disabled={off}
          onChange={(use_musicbrainz) => save({ use_musicbrainz })}
          label="MusicBrainz"
          description="Artista, título, álbum y año."
        />
        <Toggle
          checked={settings.use_acoustid}
          disabled={off}
          onChange={(use_acoustid) => save({ use_acoustid })}
          label="AcoustID"
          description="Reconoce la canción por cómo suena."
        />
        <Toggle
          checked={settings.use_coverart}
          disabled={off}
          onChange={(use_coverart) => save({ use_coverart })}
          label="Cover Art Archive"
          description="Carátulas oficiales."
        />
        <TextSetting
          label="Clave de AcoustID"
          placeholder="Pega tu clave"
          spellCheck={false}
          value={settings.acoustid_key}
          onSave={(acoustid_key) => save({ acoustid_key })}
          hint={
            <>
              Gratis. Regístrate en {acoustidSite}, crea una aplicación y pega aquí su «API key».{" "}
              <a
                href={link}
                target="_blank"
                rel="noreferrer"
                className="inline-flex items-center gap-1 text-accent"
                onClick={(e) => {
                  if (!isDesktop) return;
                  e.preventDefault();
                  void openUrl(link).catch(() => {});
                }}
              >
                Conseguir una clave <ExternalLink size={12} aria-hidden />
              </a>
            </>
          }
        />
      </Panel>
      <ConnectionStatus settings={settings} />
    </>
  );
}

const sectionViews: Record<SectionId, (p: SectionProps) => React.ReactNode> = {
  general: General,
  metadata: Metadata,
  processing: Processing,
  appearance: Appearance,
  services: Services,
};

export function SettingsPage() {
  const settings = useAppStore((s) => s.settings);
  const saveSettings = useAppStore((s) => s.saveSettings);
  const [section, setSection] = useState<SectionId>("general");
  const Section = sectionViews[section];
  const save = (change: Partial<Settings>) => void saveSettings(change);
  return (
    <div className="mx-auto max-w-4xl">
      <PageHeader title="Ajustes" subtitle="Se guardan al momento." />
      <div className="flex flex-col gap-4 tab:flex-row">
        <nav aria-label="Apartados de ajustes" className="flex shrink-0 gap-1 overflow-x-auto tab:w-[10.5rem] tab:flex-col">
          {sections.map((s) => (
            <button
              key={s.id}
              type="button"
              aria-current={section === s.id ? "page" : undefined}
              onClick={() => setSection(s.id)}
              className={cx(
                "h-9 shrink-0 rounded-xl px-3 text-left text-sm",
                section === s.id ? "bg-accent-soft text-accent" : "text-text-2 hover:bg-glass-hover",
              )}
            >
              {s.label}
            </button>
          ))}
        </nav>
        <div key={section} className="flex max-w-[40rem] min-w-0 flex-1 flex-col gap-3">
          <Section settings={settings} save={save} />
        </div>
      </div>
    </div>
  );
}
