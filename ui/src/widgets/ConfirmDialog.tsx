import { useRef, type ReactNode } from "react";
import { Button } from ".";
import { Modal } from "./Modal";

/** A question with two answers; it opens on "Cancelar" and never with the confirming button under the pointer. */
export function ConfirmDialog({
  title,
  children,
  confirmLabel,
  cancelLabel = "Cancelar",
  onConfirm,
  onCancel,
}: {
  title: string;
  children: ReactNode;
  confirmLabel: string;
  cancelLabel?: string;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const cancel = useRef<HTMLButtonElement>(null);
  const confirm = useRef<HTMLButtonElement>(null);
  return (
    <Modal label={title} onClose={onCancel} initialFocus={cancel} keepFromPointer={confirm}>
      <h2 className="mb-2 text-lg font-semibold">{title}</h2>
      <div className="mb-5 space-y-2 text-sm text-text-2">{children}</div>
      <div className="flex flex-wrap justify-end gap-2">
        <Button ref={cancel} onClick={onCancel}>
          {cancelLabel}
        </Button>
        <Button ref={confirm} variant="primary" onClick={onConfirm}>
          {confirmLabel}
        </Button>
      </div>
    </Modal>
  );
}
