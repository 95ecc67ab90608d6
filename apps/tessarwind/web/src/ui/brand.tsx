// The product's art: the emblem and the two-coloured wordmark.
import emblemUrl from '../art/emblem.png';

export function Wordmark(props: { large?: boolean }) {
  return (
    <span className={'wordmark' + (props.large ? ' large' : '')}>
      <span className="wordmark-a">Tessar</span>
      <span className="wordmark-b">wind</span>
    </span>
  );
}

export function Emblem(props: { size: 'bar' | 'dialog' | 'about' }) {
  return <img className={`emblem emblem-${props.size}`} src={emblemUrl} alt="" draggable={false} />;
}
